#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// The temporary files this process's writes made and the names it renamed them to, each marked
// with the writer it wrote for (a window), so that a window's folder watch knows its own saves by
// what they wrote, and follows every other write as any other change: another program's, or
// another window's of this process, whatever its files are called.
//
// A thread's writes are a writer's while it holds that writer's Scope; writes outside any scope
// are no one's. What is kept is bounded: a watch hears a write soon after it is made.
class OwnWrites {
public:
    using Writer = std::uint64_t; // 0: no one

    // A writer of its own for each window.
    static Writer newWriter();

    // Marks the writes this thread makes while it lives as `writer`'s.
    class Scope {
    public:
        explicit Scope(Writer writer);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        Writer before_;
    };

    // Called by the file writer on the writing thread: before it creates the temporary file
    // `temporary` (so its creation is never heard before it is known), after it failed to create
    // it (the name may be someone else's), and before it renames it to `target` in its folder.
    static void creating(const std::string& temporary);
    static void notCreated(const std::string& temporary);
    static void renaming(const std::string& temporary, std::string_view target);

    struct Made {
        std::string renamedTo; // empty until the rename is under way
    };
    // What `writer` did with a temporary file of this name; nothing when it made no such file.
    static std::optional<Made> find(Writer writer, std::string_view temporary);
};

} // namespace tarnwick
