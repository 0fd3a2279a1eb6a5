#pragma once
#include "TarnwickCore/Text/TextIdentity.h"

#include <sigc++/signal.h>

#include <string>
#include <utility>

namespace tarnwick {

template <typename T>
bool sameStoreValue(const T& a, const T& b) {
    return a == b;
}
// The editor text is compared on every keystroke: at memcmp speed.
inline bool sameStoreValue(const std::u16string& a, const std::u16string& b) { return identicalText(a, b); }

// One observed field of a store: a value and the signal its views listen to. Assigning an
// equal value stores nothing and notifies no one, so re-rendering with unchanged state is free.
template <typename T>
class StoreProperty {
public:
    StoreProperty() = default;
    explicit StoreProperty(T initial) : value_(std::move(initial)) {}
    StoreProperty(const StoreProperty&) = delete;
    StoreProperty& operator=(const StoreProperty&) = delete;

    const T& get() const { return value_; }

    // Returns whether the value changed (and observers were told).
    bool set(T value) {
        if (sameStoreValue(value_, value)) return false;
        value_ = std::move(value);
        changed_.emit();
        return true;
    }

    // For operations that change the field in place: always notifies.
    void replace(T value) {
        value_ = std::move(value);
        changed_.emit();
    }

    sigc::signal<void()>& signal_changed() { return changed_; }

private:
    T value_{};
    sigc::signal<void()> changed_;
};

} // namespace tarnwick
