/*
 * Lists the find commands once and builds everything else from that list: the Edit menu section,
 * the application-wide shortcuts and the per-window actions. The action names in items() carry the
 * "win." prefix and must match the bare names that installWindowActions adds, or a menu entry or
 * shortcut finds no action.
 */
#include "TarnwickApp/Views/Editor/FindCommands.h"

#include "TarnwickApp/Views/Editor/SourceEditorFindActivator.h"

namespace tarnwick {

const std::vector<FindCommands::Item>& FindCommands::items() {
    // Built on the first call and shared by every later caller; the order here is the menu order.
    static const std::vector<Item> all = {
        {"Find\u2026", "win.find", "<Control>f"},
        {"Find and Replace\u2026", "win.find-and-replace", "<Control><Alt>f"},
        {"Find Next", "win.find-next", "<Control>g"},
        {"Find Previous", "win.find-previous", "<Control><Shift>g"},
        {"Use Selection for Find", "win.use-selection-for-find", "<Control>e"},
        {"Jump to Selection", "win.jump-to-selection", "<Control>j"},
    };
    return all;
}

Glib::RefPtr<Gio::Menu> FindCommands::menuSection() {
    auto section = Gio::Menu::create();
    for (const auto& item : items()) section->append(item.title, item.action);
    return section;
}

void FindCommands::install(Gtk::Application& application) {
    for (const auto& item : items()) application.set_accel_for_action(item.action, item.accelerator);
}

void FindCommands::installWindowActions(Gtk::ApplicationWindow& window) {
    Gtk::Window* target = &window;
    // Builds one slot per action, each holding the window pointer, so the command goes to that
    // window rather than to whichever one is marked active.
    auto finder = [target](TextFinderAction action) {
        return [target, action] { SourceEditorFindActivator::perform(action, target); };
    };
    window.add_action("find", finder(TextFinderAction::showFindInterface));
    window.add_action("find-and-replace", finder(TextFinderAction::showReplaceInterface));
    window.add_action("find-next", finder(TextFinderAction::nextMatch));
    window.add_action("find-previous", finder(TextFinderAction::previousMatch));
    window.add_action("use-selection-for-find", finder(TextFinderAction::setSearchString));
    window.add_action("jump-to-selection", [target] { SourceEditorFindActivator::jumpToSelection(target); });
}

} // namespace tarnwick
