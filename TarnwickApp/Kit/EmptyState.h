#pragma once
#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include <string>
#include <vector>

namespace tarnwick {

// What a view shows where it has nothing to show: a large symbol, a title and a short message
// under it, centred. Each place keeps its own look (the sizes and classes below); the stack is
// built here once.
struct EmptyState {
    struct Look {
        int symbolSize = 32;
        std::vector<std::string> symbolClasses;
        std::string titleClass = "heading";
        std::vector<std::string> messageClasses;
        int messageWidthChars = -1; // the message wraps at about this many characters; -1: the box's width
    };

    // The widgets `fill` made, owned by the box.
    struct Parts {
        Gtk::Image* symbol;
        Gtk::Label* title;
        Gtk::Label* message;
    };

    // Appends the symbol, title and message to `box` (a vertical box).
    static Parts fill(Gtk::Box& box, const Look& look, const std::string& symbol, const std::string& title,
                      const std::string& message);
};

} // namespace tarnwick
