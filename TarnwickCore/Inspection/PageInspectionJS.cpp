/*
 * Holds the page-inspection script as one embedded JavaScript text and turns its JSON answer back
 * into a PageInspectionSnapshot. Decoding runs a JSONReader through readSnapshot, which nests
 * readObject and readList for each list. Each layer tags a reader error with the key path where it
 * happened, so decode reports messages such as "headings[2].text: ..." as invalidJSON. Any error
 * abandons the whole snapshot.
 */
#include "TarnwickCore/Inspection/PageInspectionJS.h"

#include "TarnwickCore/Text/JSONReader.h"

#include <functional>

namespace tarnwick {

const std::string& PageInspectionJS::script() {
    // In the script, truncate counts UTF-16 code units and steps back one unit when the cut would
    // end on a high surrogate: with limit 160, if unit 160 opens a pair, 159 units are kept.
    // isLocalHref counts a missing or empty href, a fragment, and root- or dot-relative paths as
    // local. It counts a URL that fails to parse, or that uses mailto: or tel:, as external.
    // Otherwise it matches scheme and host against the page, and also accepts tarnwick-site:.
    // countRules recurses into rules with their own rule lists. A sheet whose rules throw reports
    // the error's name and a count of 0.
    static const std::string text = R"js((function() {
  function textOf(el) {
    return (el.textContent || '').replace(/\s+/g, ' ').trim();
  }
  function truncate(value, limit) {
    if (!value) { return ''; }
    if (value.length <= limit) { return value; }
    var end = limit;
    var last = value.charCodeAt(end - 1);
    // Never keep half of a surrogate pair.
    if (last >= 0xD800 && last <= 0xDBFF) { end -= 1; }
    return value.slice(0, end);
  }
  function isLocalHref(raw) {
    if (!raw) { return true; }
    var value = raw.trim();
    if (!value || value.startsWith('#') || value.startsWith('/') || value.startsWith('./') || value.startsWith('../')) {
      return true;
    }
    var url;
    try { url = new URL(value, document.baseURI); } catch (error) { return false; }
    if (url.protocol === 'mailto:' || url.protocol === 'tel:') { return false; }
    if (url.protocol === window.location.protocol && url.host === window.location.host) { return true; }
    return url.protocol === 'tarnwick-site:';
  }
  function countRules(rules) {
    var count = 0;
    var list = rules || [];
    for (var i = 0; i < list.length; i++) {
      count += 1;
      if (list[i].cssRules) { count += countRules(list[i].cssRules); }
    }
    return count;
  }
  var headings = Array.from(document.querySelectorAll('h1,h2,h3,h4,h5,h6')).map(function(el) {
    var level = Number((el.tagName || 'h0').slice(1));
    return { level: isNaN(level) ? 0 : level, text: truncate(textOf(el), 160), elementID: el.id || null };
  });
  var links = Array.from(document.querySelectorAll('a[href]')).map(function(el) {
    var href = el.getAttribute('href') || '';
    return { href: href, text: truncate(textOf(el), 120), isLocal: isLocalHref(href) };
  });
  var images = Array.from(document.querySelectorAll('img')).map(function(el) {
    var alt = el.getAttribute('alt');
    return { src: el.getAttribute('src') || '', alt: alt, isMissingAlt: alt === null || alt.trim() === '' };
  });
  var stylesheets = Array.from(document.styleSheets || []).map(function(sheet) {
    try {
      var count = countRules(sheet.cssRules);
      return { href: sheet.href || null, ruleCount: count, inaccessibleReason: null };
    } catch (error) {
      return { href: sheet.href || null, ruleCount: 0, inaccessibleReason: (error && error.name) ? error.name : 'inaccessible' };
    }
  });
  var root = document.documentElement;
  return JSON.stringify({
    title: document.title || '',
    language: root ? root.getAttribute('lang') : null,
    headings: headings,
    links: links,
    images: images,
    stylesheets: stylesheets
  });
})();)js";
    // The function-local static is built on the first call, and every call returns a reference to
    // that same text.
    return text;
}

namespace {

using Reader = JSONReader;

// An error that already names where it happened.
struct Located : Reader::Error {
    using Reader::Error::Error;
};

// Reads an object, handing each key to `field`, which answers false for a key it does not know
// (skipped). A reader error inside a field names the key and where the object sits.
void readObject(Reader& reader, const std::string& where, const std::function<bool(const std::string&)>& field) {
    reader.beginObject();
    std::string key;
    while (reader.nextKey(key)) {
        try {
            // A key the callback declines has its value skipped whole, however deeply nested, so
            // unknown keys never stop the read.
            if (!field(key)) reader.skipValue();
        } catch (const Located&) {
            // Located errors come from a deeper object or from require and already carry their
            // full path. They pass through unchanged instead of gaining this object's key as a
            // second prefix.
            throw;
        } catch (const Reader::Error& error) {
            // The "not utf8" error keeps its bare message. Every other reader error gains the
            // path: where "headings[0]" and key "text" give "headings[0].text: " followed by the
            // reader's message.
            if (std::string_view(error.what()) == "not utf8") throw;
            throw Located(where + "." + key + ": " + error.what());
        }
    }
}

void require(bool present, const std::string& where, const char* key) {
    if (!present) throw Located(where + ": missing key \"" + key + "\"");
}

template <typename Item, typename ReadItem>
void readList(Reader& reader, const std::string& where, std::vector<Item>& out, ReadItem readItem) {
    reader.beginArray();
    while (reader.nextElement()) {
        // The item is appended before it is read, so its index in the path is size() - 1: the
        // third element reads at "links[2]".
        out.emplace_back();
        readItem(out.back(), where + "[" + std::to_string(out.size() - 1) + "]");
    }
}

PageInspectionSnapshot readSnapshot(Reader& reader) {
    PageInspectionSnapshot snapshot;
    // These flags record which required keys were seen. language and the nested optional keys may
    // be absent, in which case their fields keep their defaults.
    bool title = false, headings = false, links = false, images = false, sheets = false;
    readObject(reader, "snapshot", [&](const std::string& key) {
        if (key == "title") reader.readString(snapshot.title), title = true;
        else if (key == "language") reader.readOptionalString(snapshot.language);
        else if (key == "headings") {
            // Clearing first means a repeated key replaces the earlier list rather than appending
            // to it. A repeated title likewise overwrites, so the last occurrence wins.
            snapshot.headings.clear();
            readList(reader, "headings", snapshot.headings, [&](PageInspectionHeading& item, const std::string& at) {
                bool level = false, text = false;
                readObject(reader, at, [&](const std::string& k) {
                    if (k == "level") item.level = reader.readInteger(), level = true;
                    else if (k == "text") reader.readString(item.text), text = true;
                    else if (k == "elementID") reader.readOptionalString(item.elementID);
                    else return false;
                    return true;
                });
                // These checks run after the object closes, so a required key may appear anywhere
                // among its siblings. A missing one throws Located with the item's path, as in
                // headings[1]: missing key "level".
                require(level, at, "level");
                require(text, at, "text");
            });
            headings = true;
        } else if (key == "links") {
            snapshot.links.clear();
            readList(reader, "links", snapshot.links, [&](PageInspectionLink& item, const std::string& at) {
                bool href = false, text = false, local = false;
                readObject(reader, at, [&](const std::string& k) {
                    if (k == "href") reader.readString(item.href), href = true;
                    else if (k == "text") reader.readString(item.text), text = true;
                    else if (k == "isLocal") item.isLocal = reader.readBoolean(), local = true;
                    else return false;
                    return true;
                });
                require(href, at, "href");
                require(text, at, "text");
                require(local, at, "isLocal");
            });
            links = true;
        } else if (key == "images") {
            snapshot.images.clear();
            readList(reader, "images", snapshot.images, [&](PageInspectionImage& item, const std::string& at) {
                bool src = false, missing = false;
                readObject(reader, at, [&](const std::string& k) {
                    if (k == "src") reader.readString(item.src), src = true;
                    else if (k == "alt") reader.readOptionalString(item.alt);
                    else if (k == "isMissingAlt") item.isMissingAlt = reader.readBoolean(), missing = true;
                    else return false;
                    return true;
                });
                require(src, at, "src");
                require(missing, at, "isMissingAlt");
            });
            images = true;
        } else if (key == "stylesheets") {
            snapshot.stylesheets.clear();
            readList(reader, "stylesheets", snapshot.stylesheets, [&](PageInspectionStylesheet& item, const std::string& at) {
                bool count = false;
                readObject(reader, at, [&](const std::string& k) {
                    if (k == "href") reader.readOptionalString(item.href);
                    else if (k == "ruleCount") item.ruleCount = reader.readInteger(), count = true;
                    else if (k == "inaccessibleReason") reader.readOptionalString(item.inaccessibleReason);
                    else return false;
                    return true;
                });
                require(count, at, "ruleCount");
            });
            sheets = true;
        } else {
            return false;
        }
        return true;
    });
    // The title and all four lists must be present, even when a list is empty. language is the
    // only optional top-level key.
    require(title, "snapshot", "title");
    require(headings, "snapshot", "headings");
    require(links, "snapshot", "links");
    require(images, "snapshot", "images");
    require(sheets, "snapshot", "stylesheets");
    return snapshot;
}

} // namespace

std::expected<PageInspectionSnapshot, PageInspectionJS::DecodeError> PageInspectionJS::decode(const ScriptResult& evalResult) {
    // An absent result, or a value of any kind other than text, yields notAString before any JSON
    // is read.
    if (!evalResult || evalResult->kind != ScriptValue::Kind::text) return std::unexpected(DecodeError::notAString());
    return decode(evalResult->text);
}

std::expected<PageInspectionSnapshot, PageInspectionJS::DecodeError> PageInspectionJS::decode(std::string_view jsonString) {
    try {
        Reader reader(jsonString);
        auto snapshot = readSnapshot(reader);
        // Trailing content after the top-level object is an error, so "{...} x" fails even though
        // the snapshot itself read cleanly.
        reader.expectEnd();
        return snapshot;
    } catch (const Reader::Error& error) {
        // Every reader error, Located or not, becomes invalidJSON carrying the message built
        // above.
        return std::unexpected(DecodeError::invalidJSON(error.what()));
    }
}

} // namespace tarnwick
