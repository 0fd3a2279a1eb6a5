/*
 * Implements a GListModel GObject whose rows are made on demand: it stores only a count and a
 * maker function, and each get_item call asks the maker for the item at that position.
 * LazyListModel wraps one instance, and reset swaps the count and maker, then emits items-changed
 * over the whole range. create instead returns a new model with its count and maker already set,
 * without any signal.
 */
#include "TarnwickApp/Kit/LazyListModel.h"

#include <gio/gio.h>

namespace {

struct LazyRows {
    guint count = 0;
    tarnwick::LazyListModel::Maker make;
};

} // namespace

extern "C" {

#define TARNWICK_TYPE_LAZY_LIST (tarnwick_lazy_list_get_type())
G_DECLARE_FINAL_TYPE(TarnwickLazyList, tarnwick_lazy_list, TARNWICK, LAZY_LIST, GObject)

struct _TarnwickLazyList {
    GObject parent_instance;
    LazyRows* rows;
};

static GType tarnwick_lazy_list_get_item_type(GListModel*) { return G_TYPE_OBJECT; }

static guint tarnwick_lazy_list_get_n_items(GListModel* list) { return TARNWICK_LAZY_LIST(list)->rows->count; }

static gpointer tarnwick_lazy_list_get_item(GListModel* list, guint position) {
    auto* rows = TARNWICK_LAZY_LIST(list)->rows;
    // Positions past the count, or a missing maker, give null, as GListModel expects past the end.
    if (position >= rows->count || !rows->make) return nullptr;
    auto item = rows->make(position);
    // get_item hands its caller a new reference, hence the copy; a maker that returns null gives
    // null.
    return item ? item->gobj_copy() : nullptr;
}

static void tarnwick_lazy_list_model_init(GListModelInterface* iface) {
    iface->get_item_type = tarnwick_lazy_list_get_item_type;
    iface->get_n_items = tarnwick_lazy_list_get_n_items;
    iface->get_item = tarnwick_lazy_list_get_item;
}

G_DEFINE_FINAL_TYPE_WITH_CODE(TarnwickLazyList, tarnwick_lazy_list, G_TYPE_OBJECT,
                              G_IMPLEMENT_INTERFACE(G_TYPE_LIST_MODEL, tarnwick_lazy_list_model_init))

static void tarnwick_lazy_list_finalize(GObject* object) {
    // The rows allocated in init are freed before the parent class finalizer runs.
    delete TARNWICK_LAZY_LIST(object)->rows;
    G_OBJECT_CLASS(tarnwick_lazy_list_parent_class)->finalize(object);
}

static void tarnwick_lazy_list_class_init(TarnwickLazyListClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = tarnwick_lazy_list_finalize;
}

static void tarnwick_lazy_list_init(TarnwickLazyList* self) { self->rows = new LazyRows(); }

} // extern "C"

namespace tarnwick {

namespace {

TarnwickLazyList* lazyList(const Glib::RefPtr<Gio::ListModel>& model) { return TARNWICK_LAZY_LIST(model->gobj()); }

Glib::RefPtr<Gio::ListModel> newModel() {
    return Glib::wrap(G_LIST_MODEL(g_object_new(TARNWICK_TYPE_LAZY_LIST, nullptr)));
}

} // namespace

LazyListModel::LazyListModel() : model_(newModel()) {}

void LazyListModel::reset(guint count, Maker make) {
    auto* rows = lazyList(model_)->rows;
    const guint removed = rows->count;
    rows->count = count;
    rows->make = std::move(make);
    // One signal replaces everything: going from 5 rows to 3 reports position 0, 5 removed and 3
    // added, while going from 0 to 0 emits nothing.
    if (removed || count) g_list_model_items_changed(G_LIST_MODEL(model_->gobj()), 0, removed, count);
}

guint LazyListModel::size() const { return lazyList(model_)->rows->count; }

Glib::RefPtr<Gio::ListModel> LazyListModel::create(guint count, Maker make) {
    auto model = newModel();
    auto* rows = lazyList(model)->rows;
    rows->count = count;
    rows->make = std::move(make);
    // No signal is emitted, because the model is new and nothing has seen its rows yet.
    return model;
}

} // namespace tarnwick
