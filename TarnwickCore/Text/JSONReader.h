#pragma once
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tarnwick {

// A strict pull reader over JSON text in UTF-8 that reads strings straight into UTF-16, for
// decoders of the large answers the preview's scripts give. One lenience: an escaped lone
// surrogate half ("\ud800" not followed by its pair), which JavaScript's JSON writer emits for
// a string cut inside a pair, reads as U+FFFD instead of failing the whole text.
class JSONReader {
public:
    enum class Type { object, array, string, number, boolean, null };

    // Thrown for malformed text; `what()` names the offset and what was wrong.
    struct Error : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    explicit JSONReader(std::string_view text) : text_(text) {}

    // The type of the next value, without consuming it.
    Type peek();

    // Objects: `beginObject`, then `nextKey` until it answers false (it consumes the closing
    // brace), reading or skipping one value after each key.
    void beginObject();
    bool nextKey(std::string& key);
    // Arrays: `beginArray`, then `nextElement` until it answers false.
    void beginArray();
    bool nextElement();

    void readString(std::u16string& out);
    std::u16string readString() {
        std::u16string out;
        readString(out);
        return out;
    }
    double readNumber();
    bool readBoolean();
    // A number that is whole and fits 64 bits.
    long long readInteger();
    // Consumes a null and answers true, or leaves any other value and answers false.
    bool skipNull();
    // A string, or absent for null.
    void readOptionalString(std::optional<std::u16string>& out);
    void skipValue();
    // Fails unless only white space is left.
    void expectEnd();

    [[noreturn]] void fail(const std::string& what) const;
    size_t offset() const { return pos_; }

private:
    void skipSpace() {
        while (pos_ < text_.size()) {
            char c = text_[pos_];
            if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return;
            ++pos_;
        }
    }
    void expect(char c);
    void readKey(std::string& key);
    void skipString();
    unsigned readHex4();
    void appendUTF8Sequence(std::u16string& out);

    std::string_view text_;
    size_t pos_ = 0;
    // Per open container: whether its first member has been read.
    std::string firstFlags_;
};

} // namespace tarnwick
