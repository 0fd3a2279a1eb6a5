/*
 * Builds the empty-state stack of symbol, title and message from a Look, appends it to the
 * caller's box and returns the widgets so the caller can change them later.
 */
#include "TarnwickApp/Kit/EmptyState.h"

#include "TarnwickApp/Kit/SymbolIcons.h"


namespace tarnwick {

EmptyState::Parts EmptyState::fill(Gtk::Box& box, const Look& look, const std::string& symbol, const std::string& title,
                                   const std::string& message) {
    auto* image = Gtk::make_managed<Gtk::Image>();
    image->set_from_icon_name(SymbolIcons::iconName(symbol));
    image->set_pixel_size(look.symbolSize);
    for (const auto& name : look.symbolClasses) image->add_css_class(name);
    auto* heading = Gtk::make_managed<Gtk::Label>(title);
    heading->add_css_class(look.titleClass);
    auto* text = Gtk::make_managed<Gtk::Label>(message);
    for (const auto& name : look.messageClasses) text->add_css_class(name);
    text->set_wrap(true);
    text->set_justify(Gtk::Justification::CENTER);
    // A negative width leaves the maximum unset, so the message wraps at the box's width; 40 caps
    // its lines at about 40 characters.
    if (look.messageWidthChars >= 0) text->set_max_width_chars(look.messageWidthChars);
    box.append(*image);
    box.append(*heading);
    box.append(*text);
    return {image, heading, text};
}

} // namespace tarnwick
