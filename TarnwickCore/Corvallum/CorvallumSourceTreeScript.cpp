/*
 * Builds the JavaScript that runs just before the collector's call in the preview's world. Once
 * per window it installs a frozen __tarnwickSourceTree object. Its take parses a marked copy of
 * the page's text with DOMParser and keeps, per element name in tree order, the start-tag place
 * read from each element's mark. Its place copies that place onto a collector record when the
 * counts agree. Each prelude then calls take with the fence's key and either the copy or null, so
 * a world that already holds the tree only switches its current key.
 */
#include "TarnwickCore/Corvallum/CorvallumSourceTreeScript.h"

#include "TarnwickCore/Corvallum/CorvallumSourceMarks.h"
#include "TarnwickCore/Text/UTF8.h"

#include <fmt/format.h>

namespace tarnwick {

namespace {

const std::string& definition() {
    // The window guard inside the text means a later prelude in the same world skips the
    // definition and reuses the tree that an earlier take built.
    static const std::string text = R"js(if (!window.__tarnwickSourceTree) {
  (function() {
    const markName = '@MARK@';
    // The tree of the last copy given: per element name, in tree order, the place of its start
    // tag among the source's start tags of that name (-1 for none), and their count.
    let tree = null;
    let current = null;
    function build(key, text) {
      const doc = new DOMParser().parseFromString(text, 'text/html');
      const places = new Map();
      const counts = new Map();
      const walker = doc.createTreeWalker(doc, NodeFilter.SHOW_ELEMENT);
      for (let el = walker.nextNode(); el; el = walker.nextNode()) {
        const name = el.localName;
        let list = places.get(name);
        if (!list) { list = []; places.set(name, list); }
        let place = -1;
        const mark = el.getAttribute(markName);
        if (mark !== null) {
          const parts = mark.split(' ');
          if (parts.length === 3 && parts[0] === name.toLowerCase()) {
            place = Number(parts[1]);
            counts.set(name, Number(parts[2]));
          }
        }
        list.push(place);
      }
      // A start tag that stands behind two elements (a recreated formatting element copies the
      // attributes of the one it recreates) tells neither apart.
      for (const list of places.values()) {
        const seen = new Map();
        for (let i = 0; i < list.length; i++) {
          if (list[i] < 0) { continue; }
          const first = seen.get(list[i]);
          if (first === undefined) { seen.set(list[i], i); } else { list[first] = -1; list[i] = -1; }
        }
      }
      tree = { key: key, places: places, counts: counts };
    }
    Object.defineProperty(window, '__tarnwickSourceTree', { value: Object.freeze({
      take: function(key, text) {
        current = key;
        if (text !== null) { tree = null; build(key, text); }
      },
      // Adds to the record of `el`, described already by the parse facts, the start tag it was
      // made from.
      place: function(el, record) {
        if (!tree || tree.key !== current || document.readyState === 'loading') { return; }
        if (record.madeBy !== 'parser' || record.parsedOrdinal === undefined) { return; }
        const list = tree.places.get(el.localName);
        if (!list || list.length !== record.parsedCount) { return; }
        const place = list[record.parsedOrdinal];
        if (place === undefined || place < 0) { return; }
        record.sourceOrdinal = place;
        record.sourceCount = tree.counts.get(el.localName);
      }
    }) });
  })();
}
)js";
    // On first use, the mark attribute name, converted from UTF-16 to UTF-8, replaces the one
    // @MARK@ placeholder, and every later call returns this same string.
    static const std::string withMark = [] {
        std::string s = text;
        const std::string mark = u8(std::u16string(CorvallumSourceMarks::markName));
        s.replace(s.find("@MARK@"), 6, mark);
        return s;
    }();
    return withMark;
}

// A JavaScript string literal of plain ASCII.
std::string literal(std::u16string_view text) {
    std::string out;
    // Reserves room for the two quotes and about one escape per eight units.
    out.reserve(text.size() + text.size() / 8 + 2);
    out += '"';
    for (char16_t c : text) {
        if (c == u'"' || c == u'\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else if (c == u'\n') {
            out += "\\n";
        } else {
            out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
        }
    }
    out += '"';
    return out;
}

} // namespace

// The key is written as sixteen lowercase hex digits, so 255 becomes 00000000000000ff, and the
// script compares it as a string with tree.key. The void IIFE yields undefined, so the trailing
// "|| " makes the whole expression take the value of the call that follows, and the catch keeps a
// throw here from reaching that call.
std::string CorvallumSourceTreeScript::prelude(uint64_t key, const std::optional<std::u16string_view>& markedCopy) {
    // A failure here costs the fence its start tags, never its records.
    return "void (function() {\ntry {\n" + definition() + "window.__tarnwickSourceTree.take(\"" + fmt::format("{:016x}", key) +
           "\", " + (markedCopy ? literal(*markedCopy) : std::string("null")) + ");\n} catch (e) {}\n})() || ";
}

} // namespace tarnwick
