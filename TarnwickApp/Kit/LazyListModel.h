#pragma once
#include <giomm/listmodel.h>
#include <glibmm/object.h>

#include <functional>

namespace tarnwick {

// A list model of `count` items that makes each item only when asked for it, and keeps none:
// a list view asks for the rows it shows, so a list of many thousand entries costs a row object
// only for those, and replacing the list frees nothing row by row.
class LazyListModel {
public:
    using Maker = std::function<Glib::RefPtr<Glib::Object>(guint position)>;

    LazyListModel();
    // Replaces the whole list; views see every old item go and `count` new ones come.
    void reset(guint count, Maker make);
    guint size() const;
    Glib::RefPtr<Gio::ListModel> model() const { return model_; }

    // A new model on its own, for children that never change (e.g. a folder's pages).
    static Glib::RefPtr<Gio::ListModel> create(guint count, Maker make);

private:
    Glib::RefPtr<Gio::ListModel> model_;
};

} // namespace tarnwick
