/*
 * Builds the Edit menu's find commands from one static table of title, action and shortcut.
 * `menuSection` turns that table into a menu section, and `install` registers the matching
 * application actions and then binds each shortcut from the same table.
 */
#include "TarnwickApp/Editor/FindCommands.h"

#include "TarnwickApp/Editor/SourceEditorFindActivator.h"

namespace tarnwick {

const std::vector<FindCommands::Item>& FindCommands::items() {
    // A function-local static, built on the first call. The returned reference stays valid for the
    // rest of the program.
    static const std::vector<Item> all = {
        {"Find\u2026", "app.find", "<Control>f"},
        {"Find and Replace\u2026", "app.find-and-replace", "<Control><Alt>f"},
        {"Find Next", "app.find-next", "<Control>g"},
        {"Find Previous", "app.find-previous", "<Control><Shift>g"},
        {"Use Selection for Find", "app.use-selection-for-find", "<Control>e"},
        {"Jump to Selection", "app.jump-to-selection", "<Control>j"},
    };
    return all;
}

Glib::RefPtr<Gio::Menu> FindCommands::menuSection() {
    auto section = Gio::Menu::create();
    for (const auto& item : items()) section->append(item.title, item.action);
    return section;
}

void FindCommands::install(Gtk::Application& application) {
    // Each call returns a closure that holds its own copy of `action`, so every registered action
    // performs only the finder action it was built with.
    auto finder = [](TextFinderAction action) { return [action] { SourceEditorFindActivator::perform(action); }; };
    application.add_action("find", finder(TextFinderAction::showFindInterface));
    application.add_action("find-and-replace", finder(TextFinderAction::showReplaceInterface));
    application.add_action("find-next", finder(TextFinderAction::nextMatch));
    application.add_action("find-previous", finder(TextFinderAction::previousMatch));
    application.add_action("use-selection-for-find", finder(TextFinderAction::setSearchString));
    application.add_action("jump-to-selection", [] { SourceEditorFindActivator::jumpToSelection(); });
    // Runs after the actions are added. Each table entry's "app.<name>" must match a name passed
    // to `add_action`, or the menu item and the shortcut reach no action.
    for (const auto& item : items()) application.set_accel_for_action(item.action, item.accelerator);
}

} // namespace tarnwick
