#include "TarnwickApp/Support/OwnWrites.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace tarnwick {

namespace {

thread_local OwnWrites::Writer currentWriter = 0;

struct Entry {
    OwnWrites::Writer writer = 0;
    std::string renamedTo;
};

// Temporary names are unique: each has a random part, and is created only where no file has it.
struct Registry {
    // Far more than the writes a window makes before its watch has heard them.
    static constexpr size_t kept = 4096;
    std::mutex mutex;
    std::unordered_map<std::string, Entry> byName;
    std::deque<std::string> order; // oldest first; names given back may still stand here

    void forgetOldest() {
        while (byName.size() > kept && !order.empty()) {
            byName.erase(order.front());
            order.pop_front();
        }
        if (order.size() > 2 * kept) std::erase_if(order, [&](const std::string& name) { return !byName.contains(name); });
    }
};

Registry& registry() {
    static Registry* shared = new Registry(); // lives to the end of the process
    return *shared;
}

} // namespace

OwnWrites::Writer OwnWrites::newWriter() {
    static std::atomic<Writer> next = 1;
    return next++;
}

OwnWrites::Scope::Scope(Writer writer) : before_(std::exchange(currentWriter, writer)) {}

OwnWrites::Scope::~Scope() { currentWriter = before_; }

void OwnWrites::creating(const std::string& temporary) {
    if (!currentWriter) return;
    auto& shared = registry();
    std::lock_guard lock(shared.mutex);
    shared.byName.insert_or_assign(temporary, Entry{currentWriter, {}});
    shared.order.push_back(temporary);
    shared.forgetOldest();
}

void OwnWrites::notCreated(const std::string& temporary) {
    if (!currentWriter) return;
    auto& shared = registry();
    std::lock_guard lock(shared.mutex);
    shared.byName.erase(temporary);
}

void OwnWrites::renaming(const std::string& temporary, std::string_view target) {
    if (!currentWriter) return;
    auto& shared = registry();
    std::lock_guard lock(shared.mutex);
    if (auto found = shared.byName.find(temporary); found != shared.byName.end() && found->second.writer == currentWriter)
        found->second.renamedTo = target;
}

std::optional<OwnWrites::Made> OwnWrites::find(Writer writer, std::string_view temporary) {
    if (!writer) return std::nullopt;
    auto& shared = registry();
    std::lock_guard lock(shared.mutex);
    auto found = shared.byName.find(std::string(temporary));
    if (found == shared.byName.end() || found->second.writer != writer) return std::nullopt;
    return Made{found->second.renamedTo};
}

} // namespace tarnwick
