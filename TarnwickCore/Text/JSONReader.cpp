/*
 * Pulls JSON values one at a time from UTF-8 text through a single byte offset, `pos_`, that each
 * read moves past what it consumed, and throws `Error` naming that offset at the first fault.
 * `peek` skips white space and judges the type by the next byte alone, and each read checks that
 * judgement before parsing. `beginObject` and `beginArray` push a flag onto `firstFlags_`, and
 * `nextKey` or `nextElement` pop it at the closing bracket, so every container must be read to its
 * end to keep the flags matched. Strings decode UTF-8 and escapes straight into UTF-16.
 */
#include "TarnwickCore/Text/JSONReader.h"

#include "TarnwickCore/Text/UTF8.h"

#include <charconv>
#include <cmath>

namespace tarnwick {

namespace {
// Bounds the length of `firstFlags_`: a 513th open container fails. Because `skipValue` recurses
// once per level, this also caps its recursion.
constexpr size_t maximumDepth = 512;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
} // namespace

// The offset is `pos_` at the moment of the call; `readNumber` and `readInteger` rewind `pos_`
// first so that it names the value's first byte.
void JSONReader::fail(const std::string& what) const {
    throw Error(what + " at offset " + std::to_string(pos_));
}

void JSONReader::expect(char c) {
    skipSpace();
    // White space is skipped first, so it may stand before commas and colons.
    if (pos_ >= text_.size()) fail(std::string("expected '") + c + "' but the text ended");
    if (text_[pos_] != c) fail(std::string("expected '") + c + "'");
    ++pos_;
}

JSONReader::Type JSONReader::peek() {
    skipSpace();
    if (pos_ >= text_.size()) fail("expected a value but the text ended");
    switch (text_[pos_]) {
    case '{': return Type::object;
    case '[': return Type::array;
    case '"': return Type::string;
    // Only the first letter is seen here; `readBoolean` and `skipNull` check the whole literal.
    case 't':
    case 'f': return Type::boolean;
    case 'n': return Type::null;
    default:
        if (text_[pos_] == '-' || isDigit(text_[pos_])) return Type::number;
        fail("unexpected character");
    }
}

void JSONReader::beginObject() {
    if (firstFlags_.size() >= maximumDepth) fail("nested too deeply");
    if (peek() != Type::object) fail("expected an object");
    ++pos_;
    // '0' means no member read yet; the first `nextKey` or `nextElement` sets it to '1', and from
    // then on a comma is demanded before each member.
    firstFlags_.push_back('0');
}

void JSONReader::beginArray() {
    if (firstFlags_.size() >= maximumDepth) fail("nested too deeply");
    if (peek() != Type::array) fail("expected an array");
    ++pos_;
    firstFlags_.push_back('0');
}

bool JSONReader::nextKey(std::string& key) {
    skipSpace();
    // A closing brace is taken before any comma check, so "{}" ends at once. A trailing comma, as
    // in {"a":1,}, is consumed by `expect` and then fails in `readKey`.
    if (pos_ < text_.size() && text_[pos_] == '}') {
        ++pos_;
        firstFlags_.pop_back();
        return false;
    }
    if (firstFlags_.back() == '1') expect(',');
    firstFlags_.back() = '1';
    skipSpace();
    // `readKey` does not skip white space itself.
    readKey(key);
    expect(':');
    return true;
}

bool JSONReader::nextElement() {
    skipSpace();
    // For [1,] the comma is consumed here and true returned; the caller's next read then meets ']'
    // and fails.
    if (pos_ < text_.size() && text_[pos_] == ']') {
        ++pos_;
        firstFlags_.pop_back();
        return false;
    }
    if (firstFlags_.back() == '1') expect(',');
    firstFlags_.back() = '1';
    return true;
}

void JSONReader::readKey(std::string& key) {
    if (pos_ >= text_.size() || text_[pos_] != '"') fail("expected a key");
    // The fast path scans up to the first quote, backslash or control byte. When it stops at a
    // quote, the raw bytes are the key: "name" gives name, with `pos_` just past the closing
    // quote.
    size_t start = pos_ + 1;
    size_t end = start;
    while (end < text_.size() && text_[end] != '"' && text_[end] != '\\' && static_cast<unsigned char>(text_[end]) >= 0x20)
        ++end;
    if (end < text_.size() && text_[end] == '"') {
        // The usual key: plain characters only.
        key.assign(text_.substr(start, end - start));
        pos_ = end + 1;
        for (char c : key) {
            // Bytes at or above 0x80 are only checked with `UTF8::decode`; the key keeps its raw
            // bytes.
            if (static_cast<unsigned char>(c) >= 0x80) {
                if (!UTF8::decode(key)) throw Error("not utf8");
                break;
            }
        }
        return;
    }
    // `pos_` is still on the opening quote, so `readString` reads the whole key again, escapes
    // included, and the result is turned back into UTF-8.
    key = UTF8::encode(readString());
}

unsigned JSONReader::readHex4() {
    if (pos_ + 4 > text_.size()) fail("unfinished \\u escape");
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
        char c = text_[pos_++];
        value <<= 4;
        if (c >= '0' && c <= '9') value |= static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') value |= static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') value |= static_cast<unsigned>(c - 'A' + 10);
        else fail("invalid \\u escape");
    }
    return value;
}

void JSONReader::appendUTF8Sequence(std::u16string& out) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text_[i]); };
    unsigned char lead = byte(pos_);
    // The lead byte sets the length: F0 and up gives 4, E0 and up gives 3, others 2. A lead below
    // C2 rejects stray continuation bytes and the overlong C0 and C1 forms.
    size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (lead < 0xC2 || lead > 0xF4 || pos_ + length > text_.size()) throw Error("not utf8");
    // Example: E2 82 AC starts with c = 0x2, becomes 0x82, then 0x20AC, and is pushed as the
    // single unit U+20AC.
    char32_t c = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
    for (size_t i = 1; i < length; ++i) {
        unsigned char next = byte(pos_ + i);
        if ((next & 0xC0) != 0x80) throw Error("not utf8");
        c = (c << 6) | (next & 0x3F);
    }
    // Overlong forms, encoded surrogates and values past U+10FFFF are not UTF-8.
    if ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF))
        throw Error("not utf8");
    // `pos_` moves only after the whole sequence has been checked.
    pos_ += length;
    if (c >= 0x10000) {
        // Example: U+1F600 minus 0x10000 is 0xF600. The high half is 0xD800 + 0x3D = 0xD83D and
        // the low half is 0xDC00 + 0x200 = 0xDE00.
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(c));
    }
}

void JSONReader::readString(std::u16string& out) {
    // `out` holds only this string; when the read throws, it is left part-filled.
    out.clear();
    if (peek() != Type::string) fail("expected a string");
    ++pos_;
    const size_t size = text_.size();
    while (true) {
        // Runs of plain ASCII, the bulk of every answer, copy straight across.
        while (pos_ < size) {
            auto c = static_cast<unsigned char>(text_[pos_]);
            if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
            out.push_back(static_cast<char16_t>(c));
            ++pos_;
        }
        if (pos_ >= size) fail("unterminated string");
        auto c = static_cast<unsigned char>(text_[pos_]);
        if (c == '"') {
            ++pos_;
            return;
        }
        if (c < 0x20) fail("control character in string");
        if (c >= 0x80) {
            appendUTF8Sequence(out);
            continue;
        }
        // A backslash escape.
        ++pos_;
        if (pos_ >= size) fail("unterminated string");
        char e = text_[pos_++];
        switch (e) {
        case '"': out.push_back(u'"'); break;
        case '\\': out.push_back(u'\\'); break;
        case '/': out.push_back(u'/'); break;
        case 'b': out.push_back(u'\b'); break;
        case 'f': out.push_back(u'\f'); break;
        case 'n': out.push_back(u'\n'); break;
        case 'r': out.push_back(u'\r'); break;
        case 't': out.push_back(u'\t'); break;
        case 'u': {
            unsigned unit = readHex4();
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                // A high half keeps its pair only when an escaped low half follows at once.
                if (pos_ + 6 <= size && text_[pos_] == '\\' && text_[pos_ + 1] == 'u') {
                    size_t saved = pos_;
                    pos_ += 2;
                    unsigned low = readHex4();
                    if (low >= 0xDC00 && low <= 0xDFFF) {
                        out.push_back(static_cast<char16_t>(unit));
                        out.push_back(static_cast<char16_t>(low));
                        break;
                    }
                    pos_ = saved;
                }
                out.push_back(u'\uFFFD');
            } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                // A low half with no high half before it also becomes U+FFFD.
                out.push_back(u'\uFFFD');
            } else {
                out.push_back(static_cast<char16_t>(unit));
            }
            break;
        }
        default: fail("invalid escape");
        }
    }
}

void JSONReader::skipString() {
    if (peek() != Type::string) fail("expected a string");
    ++pos_;
    while (pos_ < text_.size()) {
        auto c = static_cast<unsigned char>(text_[pos_]);
        if (c == '"') {
            ++pos_;
            return;
        }
        if (c < 0x20) fail("control character in string");
        if (c == '\\') {
            // A backslash as the last byte leaves the loop and fails as unterminated.
            if (pos_ + 1 >= text_.size()) break;
            if (text_[pos_ + 1] == 'u') {
                pos_ += 2;
                readHex4();
                continue;
            }
            if (std::string_view("\"\\/bfnrt").find(text_[pos_ + 1]) == std::string_view::npos) {
                // Steps onto the escape letter so that the reported offset names it.
                ++pos_;
                fail("invalid escape");
            }
            pos_ += 2;
            continue;
        }
        if (c >= 0x80) {
            std::u16string ignored;
            appendUTF8Sequence(ignored);
            continue;
        }
        ++pos_;
    }
    fail("unterminated string");
}

double JSONReader::readNumber() {
    if (peek() != Type::number) fail("expected a number");
    size_t start = pos_;
    const size_t size = text_.size();
    // The grammar is checked by hand first: an optional minus, then 0 or a run of digits, then a
    // fraction and an exponent, each needing at least one digit. After a leading 0 the number
    // ends, so in "01" the '1' is left for the caller's next read.
    if (text_[pos_] == '-') ++pos_;
    if (pos_ < size && text_[pos_] == '0') {
        ++pos_;
    } else if (pos_ < size && isDigit(text_[pos_])) {
        while (pos_ < size && isDigit(text_[pos_])) ++pos_;
    } else {
        fail("invalid number");
    }
    if (pos_ < size && text_[pos_] == '.') {
        ++pos_;
        if (pos_ >= size || !isDigit(text_[pos_])) fail("invalid number");
        while (pos_ < size && isDigit(text_[pos_])) ++pos_;
    }
    if (pos_ < size && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
        ++pos_;
        if (pos_ < size && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
        if (pos_ >= size || !isDigit(text_[pos_])) fail("invalid number");
        while (pos_ < size && isDigit(text_[pos_])) ++pos_;
    }
    double value = 0;
    // `from_chars` parses exactly the checked span: "-1.5e3" gives -1500. A value too large for a
    // double, such as "1e400", fails here with `pos_` back at the number's start.
    auto [end, error] = std::from_chars(text_.data() + start, text_.data() + pos_, value);
    if (error != std::errc() || end != text_.data() + pos_ || !std::isfinite(value)) {
        pos_ = start;
        fail("number out of range");
    }
    return value;
}

bool JSONReader::readBoolean() {
    if (peek() != Type::boolean) fail("expected a boolean");
    // "tru" or "fals" fails as an invalid literal, with the offset at its first letter.
    if (text_.substr(pos_, 4) == "true") {
        pos_ += 4;
        return true;
    }
    if (text_.substr(pos_, 5) == "false") {
        pos_ += 5;
        return false;
    }
    fail("invalid literal");
}

long long JSONReader::readInteger() {
    size_t start = pos_;
    double value = readNumber();
    // 9.2e18 lies just under 2^63 (about 9.223e18), so the cast always fits. "3.0" gives 3, while
    // "3.5" fails with `pos_` rewound.
    if (std::trunc(value) != value || value < -9.2e18 || value > 9.2e18) {
        pos_ = start;
        fail("expected a whole number");
    }
    return static_cast<long long>(value);
}

void JSONReader::readOptionalString(std::optional<std::u16string>& out) {
    // Any value that is neither null nor a string throws from `readString`.
    if (skipNull()) {
        out.reset();
        return;
    }
    out.emplace();
    readString(*out);
}

bool JSONReader::skipNull() {
    // A value of any other type is left unconsumed; text starting with 'n' that is not "null"
    // fails.
    if (peek() != Type::null) return false;
    if (text_.substr(pos_, 4) != "null") fail("invalid literal");
    pos_ += 4;
    return true;
}

void JSONReader::skipValue() {
    switch (peek()) {
    case Type::object: {
        beginObject();
        std::string key;
        while (nextKey(key)) skipValue();
        break;
    }
    case Type::array:
        beginArray();
        while (nextElement()) skipValue();
        break;
    case Type::string: skipString(); break;
    // Numbers are fully parsed even when skipped, so an out-of-range number fails here too.
    case Type::number: readNumber(); break;
    case Type::boolean: readBoolean(); break;
    case Type::null: skipNull(); break;
    }
}

void JSONReader::expectEnd() {
    skipSpace();
    // For use after the top-level value; it rejects anything but trailing white space.
    if (pos_ != text_.size()) fail("unexpected text after the value");
}

} // namespace tarnwick
