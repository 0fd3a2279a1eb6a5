/*
 * Produces the page-side collector script for a fence rectangle and turns the JSON text that
 * script returns into records. `script` appends the fence's four numbers to the fixed function
 * text from `walkerSource`, making a call expression; the page evaluates it and yields one JSON
 * array string. `decode` reads that array with the JSON reader. `readRecord` maps each key through
 * `wireKey`, fills a `CorvallumDOMRecordFields` and checks the six keys the collector always
 * writes; the record constructor then lower-cases the tag fields. Every reading failure, labelled
 * with the record index and key where known, ends as an invalid-JSON decode error.
 */
#include "TarnwickCore/Corvallum/CorvallumJS.h"

#include "TarnwickCore/Text/JSONReader.h"
#include "TarnwickCore/Text/UTF8.h"

#include <fmt/format.h>

#include <climits>
#include <cmath>
#include <string_view>
#include <unordered_map>

namespace tarnwick {

// Returns a reference to one function-local static, built on the first call and valid for the
// program's life. Inside, only element records are hit-tested, ordered suppressed first, then by
// the area they cover inside the fence, then by page order. The first 64 are always tested and the
// rest only while the tests have taken at most 150 ms, so an untested record keeps
// `isPointerHitTarget` false. A pseudo-element's style is resolved only when the page's sheets may
// create one, or when its owner is in a shadow tree, is a `q` or the body, or is a child of a
// shadow host.
const std::string& CorvallumJS::walkerSource() {
    // The collector walks the body's element tree and any open shadow roots with an explicit
    // stack, skipping whole subtrees under elements not displayed. It records each element whose
    // border box overlaps the fence with positive area, in page coordinates (client box plus
    // scroll offset), and records a visible `::before` or `::after` when its owner's box overlaps.
    // After the walk it drops keys holding null, false or the shared empty list or map, except the
    // six the decoder requires. Key names and value shapes here must stay in step with
    // `readRecord`.
    static const std::string text = R"js((function(fenceX, fenceY, fenceW, fenceH) {
  const fenceRight = fenceX + fenceW;
  const fenceBottom = fenceY + fenceH;
  const sx = window.scrollX || 0;
  const sy = window.scrollY || 0;
  const out = [];
  const hitTests = [];
  const stack = [];
  // Each stacked element's place (in a shadow tree or not, and its host), shared by siblings.
  const contexts = [];
  const lightTree = { inShadow: false, host: null };
  const visited = new WeakSet();
  const siblingIndexes = new WeakMap();
  // What records say of an ancestor, read once per element: many records share their ancestors.
  const ancestorFacts = new Map();
  // What the preview's own script saw the parser and the page's scripts do; there only when the
  // collector runs in that script's world.
  const parseFacts = typeof window.__tarnwickParseFacts === 'object' ? window.__tarnwickParseFacts : null;
  // Which start tag each of the parser's elements was made from; there only when the fence was
  // given the text it is mapped against.
  const sourceTree = typeof window.__tarnwickSourceTree === 'object' ? window.__tarnwickSourceTree : null;
  const body = document.body;

  // Cuts to `limit` UTF-16 code units without keeping half of a surrogate pair.
  function cut(value, limit) {
    if (value.length <= limit) { return value; }
    let end = limit;
    const last = value.charCodeAt(end - 1);
    if (last >= 0xD800 && last <= 0xDBFF) { end -= 1; }
    return value.slice(0, end);
  }
  function normalizedText(value) {
    return String(value || '').replace(/\s+/g, ' ').trim();
  }
  function notNone(value) {
    return !!value && value !== 'none';
  }
  function cssNumber(value, fallbackValue) {
    const number = parseFloat(value || '');
    return Number.isFinite(number) ? number : fallbackValue;
  }
  function colorAlpha(value) {
    if (!value || value === 'transparent') { return 0; }
    const open = value.indexOf('(');
    const close = value.lastIndexOf(')');
    if (open < 0 || close < 0 || close <= open) { return 1; }
    const parts = value.slice(open + 1, close).replace(/[,\/]/g, ' ').split(' ').filter(function(part) { return part.length > 0; });
    if (parts.length < 4) { return 1; }
    const alpha = parseFloat(parts[3]);
    return Number.isFinite(alpha) ? alpha : 1;
  }
  function cssContentText(style) {
    const value = style.getPropertyValue('content');
    if (!value || value === 'none' || value === 'normal') { return null; }
    if (value === '""' || value === "''") { return ''; }
    const first = value.charAt(0);
    const last = value.charAt(value.length - 1);
    if ((first === '"' && last === '"') || (first === "'" && last === "'")) { return value.slice(1, -1); }
    return value;
  }
  function signature(el) {
    let text = el.tagName.toLowerCase();
    if (el.id) { text += '#' + el.id; }
    if (el.classList && el.classList.length > 0) { text += '.' + Array.from(el.classList).join('.'); }
    return text;
  }
  // Shared by every record that has none: a fence over a large page makes tens of thousands.
  const noStrings = Object.freeze([]);
  const noAttributes = Object.freeze(Object.create(null));
  function collectAttributes(el) {
    if (el && typeof el.hasAttributes === 'function' && !el.hasAttributes()) { return noAttributes; }
    const attributes = Object.create(null);
    if (!el || typeof el.getAttributeNames !== 'function') { return attributes; }
    for (const name of el.getAttributeNames()) {
      const value = el.getAttribute(name);
      if (value !== null) { attributes[name] = cut(value, 256); }
    }
    return attributes;
  }
  function factsOf(node) {
    let facts = ancestorFacts.get(node);
    if (!facts) {
      const style = window.getComputedStyle(node);
      facts = {
        tag: node.tagName.toLowerCase(),
        signature: signature(node),
        isContents: style.display === 'contents',
        opacity: cssNumber(style.getPropertyValue('opacity'), 1)
      };
      ancestorFacts.set(node, facts);
    }
    return facts;
  }
  // The lists depend on the parent alone, so siblings share them.
  const ancestorLists = new Map();
  function collectAncestors(el) {
    const parent = el.parentElement;
    let result = ancestorLists.get(parent);
    if (result) { return result; }
    result = { tags: [], signatures: [], contents: [] };
    for (let node = parent; node; node = node.parentElement) {
      const facts = factsOf(node);
      result.tags.push(facts.tag);
      result.signatures.push(facts.signature);
      if (facts.isContents) { result.contents.push(facts.signature); }
    }
    if (result.signatures.length === 0) { result.signatures = noStrings; }
    if (result.contents.length === 0) { result.contents = noStrings; }
    ancestorLists.set(parent, result);
    return result;
  }
  // Earlier siblings with the same tag; counted once per parent, so a long list stays linear.
  function siblingIndexOf(el) {
    const parent = el.parentElement;
    if (!parent) { return null; }
    let indexes = siblingIndexes.get(parent);
    if (!indexes) {
      indexes = new Map();
      const counts = new Map();
      for (const child of parent.children) {
        const count = counts.get(child.tagName) || 0;
        indexes.set(child, count);
        counts.set(child.tagName, count + 1);
      }
      siblingIndexes.set(parent, indexes);
    }
    const index = indexes.get(el);
    return index === undefined ? null : index;
  }
  function directText(el) {
    let text = '';
    for (const node of el.childNodes) {
      if (node.nodeType === 3) { text += node.nodeValue; }
    }
    const normalized = normalizedText(text);
    return normalized ? cut(normalized, 160) : null;
  }
  // The element's whole text, as its text nodes hold it, collapsed and cut like its own text;
  // read once per element. Each text node is collapsed once, onto what came before, so the walk
  // costs what the text costs; it stops once the cut text can no longer change.
  const wholeTexts = new Map();
  function wholeTextOf(el) {
    if (!el.firstChild) { return ''; }
    let text = wholeTexts.get(el);
    if (text !== undefined) { return text; }
    const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    let collapsed = '';
    let spaceBefore = false;
    for (let node = walker.nextNode(); node && collapsed.length <= 160; node = walker.nextNode()) {
      const piece = node.nodeValue.replace(/\s+/g, ' ');
      if (piece.length === 0) { continue; }
      const words = piece.trim();
      if (words.length > 0) {
        if (collapsed.length > 0 && (spaceBefore || piece.charAt(0) === ' ')) { collapsed += ' '; }
        collapsed += words;
        spaceBefore = piece.charAt(piece.length - 1) === ' ';
      } else {
        spaceBefore = true;
      }
    }
    text = cut(collapsed, 160);
    wholeTexts.set(el, text);
    return text;
  }
  // The whole text of the nearest earlier or later element sibling with the same tag: '' when
  // it has none, null when there is no such sibling.
  function sameTagSiblingText(el, forward) {
    for (let node = forward ? el.nextElementSibling : el.previousElementSibling; node;
         node = forward ? node.nextElementSibling : node.previousElementSibling) {
      if (node.tagName === el.tagName) { return wholeTextOf(node); }
    }
    return null;
  }
  function contentSourceAttribute(el, renderedText) {
    const wanted = normalizedText(renderedText);
    if (!wanted) { return null; }
    const names = typeof el.getAttributeNames === 'function' ? el.getAttributeNames() : [];
    for (const name of names) {
      if (normalizedText(el.getAttribute(name)) === wanted) { return name; }
    }
    return null;
  }
  // Multiplied from the element outwards, one ancestor at a time.
  function effectiveOpacityFor(el, style) {
    let opacity = cssNumber(style.getPropertyValue('opacity'), 1);
    for (let node = el.parentElement; node; node = node.parentElement) {
      opacity *= factsOf(node).opacity;
    }
    return opacity;
  }
  function hasPaintedSurface(style) {
    if (notNone(style.getPropertyValue('background-image'))) { return true; }
    if (colorAlpha(style.getPropertyValue('background-color')) > 0.01) { return true; }
    if (notNone(style.getPropertyValue('box-shadow'))) { return true; }
    if (notNone(style.getPropertyValue('clip-path'))) { return true; }
    const mask = style.getPropertyValue('mask-image') || style.getPropertyValue('-webkit-mask-image');
    if (notNone(mask)) { return true; }
    if (notNone(style.getPropertyValue('border-top-style')) && cssNumber(style.getPropertyValue('border-top-width'), 0) > 0) { return true; }
    return false;
  }
  function rectFor(el, pseudoName) {
    const root = document.documentElement;
    if (pseudoName && (el === document.body || el === root)) {
      return {
        x: 0,
        y: 0,
        width: Math.max(root ? root.scrollWidth || 0 : 0, window.innerWidth || 0),
        height: Math.max(root ? root.scrollHeight || 0 : 0, window.innerHeight || 0)
      };
    }
    const box = el.getBoundingClientRect();
    return { x: box.left + sx, y: box.top + sy, width: box.width, height: box.height };
  }
  // The element on top at each point already asked: records whose boxes share a point (a
  // wrapper and its only child, nested boxes of one size) share its hit test.
  const topmostAt = new Map();
  function topmostElementAt(x, y) {
    const key = x + ' ' + y;
    let found = topmostAt.get(key);
    if (found === undefined) {
      found = document.elementFromPoint(x, y);
      topmostAt.set(key, found);
    }
    return found;
  }
  function isPointerHitTarget(el, rect, pseudoName) {
    if (pseudoName) { return false; }
    const left = Math.max(rect.x, fenceX);
    const top = Math.max(rect.y, fenceY);
    const right = Math.min(rect.x + rect.width, fenceRight);
    const bottom = Math.min(rect.y + rect.height, fenceBottom);
    if (right <= left || bottom <= top) { return false; }
    const points = [
      [(left + right) / 2, (top + bottom) / 2],
      [left + 1, top + 1],
      [right - 1, top + 1],
      [left + 1, bottom - 1],
      [right - 1, bottom - 1]
    ];
    const isRoot = el === document.body || el === document.documentElement;
    for (const point of points) {
      const found = topmostElementAt(point[0] - sx, point[1] - sy);
      if (!found) { continue; }
      if (found === el) { return true; }
      if (!isRoot && el.contains(found)) { return true; }
    }
    return false;
  }
  function pseudoIsVisible(style) {
    const text = cssContentText(style);
    if (text === null) { return false; }
    if (!normalizedText(text) && !hasPaintedSurface(style)) { return false; }
    return style.getPropertyValue('display') !== 'none' && style.getPropertyValue('visibility') !== 'hidden';
  }
  function overlapsFence(rect) {
    if (rect.width <= 0 || rect.height <= 0) { return false; }
    return !(rect.x + rect.width <= fenceX || rect.x >= fenceRight || rect.y + rect.height <= fenceY || rect.y >= fenceBottom);
  }
  // `rect` overlaps the fence; `cs` is the computed style of the element or of its pseudo-element.
  function pushRecord(el, rect, cs, inShadowDOM, shadowHost, pseudoName) {
    const ancestors = collectAncestors(el);
    const opacity = effectiveOpacityFor(el, cs);
    const rendered = pseudoName ? cssContentText(cs) : null;
    const transform = cs.getPropertyValue('transform');
    const own = pseudoName ? null : directText(el);
    const whole = pseudoName ? '' : wholeTextOf(el);
    // The neighbours tell where an element without text stands among its siblings.
    const textless = !pseudoName && !whole;
    const record = {
      tagName: el.tagName.toLowerCase(),
      rect: rect,
      textSnippet: own,
      elementID: el.id || null,
      classList: el.classList && el.classList.length > 0 ? Array.from(el.classList) : noStrings,
      role: el.getAttribute('role'),
      attributes: collectAttributes(el),
      ancestorTags: ancestors.tags,
      ancestorSignatures: ancestors.signatures,
      displayContentsAncestors: ancestors.contents,
      siblingIndex: siblingIndexOf(el),
      isVisible: cs.getPropertyValue('visibility') !== 'hidden' && cs.getPropertyValue('display') !== 'none' && opacity > 0.01,
      inShadowDOM: inShadowDOM,
      transformed: notNone(transform),
      pseudoElement: pseudoName || null,
      renderedTextSnippet: pseudoName && rendered ? cut(rendered, 160) : null,
      contentSourceAttribute: pseudoName ? contentSourceAttribute(el, rendered) : null,
      effectiveOpacity: opacity,
      textColorAlpha: colorAlpha(cs.getPropertyValue('color')),
      fontSize: cssNumber(cs.getPropertyValue('font-size'), null),
      hasPaintedSurface: hasPaintedSurface(cs),
      isPointerHitTarget: false,
      shadowHostTagName: shadowHost ? shadowHost.tagName.toLowerCase() : null,
      shadowHostID: shadowHost && shadowHost.id ? shadowHost.id : null,
      shadowHostClassList: shadowHost ? Array.from(shadowHost.classList || []) : noStrings,
      shadowHostAttributes: shadowHost ? collectAttributes(shadowHost) : noAttributes,
      contentText: whole && whole !== own ? whole : null,
      previousSiblingText: textless ? sameTagSiblingText(el, false) : null,
      nextSiblingText: textless ? sameTagSiblingText(el, true) : null
    };
    if (parseFacts && !pseudoName && !inShadowDOM) {
      parseFacts.describe(el, record);
      if (sourceTree) { sourceTree.place(el, record); }
    }
    if (!pseudoName) { considerForHitTest(record, el, rect); }
    out.push(record);
  }
  // Every element record is hit-tested, in this order: those the flag ranks (visually suppressed)
  // first, then the largest parts of the fence, then page order. A hit test costs what the page's
  // boxes under its point cost, since the engine looks at each child box of every box that holds
  // the point: on a grid of 40,000 cells each takes milliseconds, wherever it falls, whatever the
  // collector did before. Once the tests have taken `hitTestBudget` milliseconds, the records not
  // yet tested are not taken for hit targets; a fence over hundreds of ordinary elements needs a
  // few milliseconds for all of them. The first `hitTestsAlways` are tested however long they
  // take, so that what a small fence answers does not hang on the machine's load.
  const hitTestBudget = 150;
  const hitTestsAlways = 64;
  function suppressed(record) {
    return !record.isVisible || record.effectiveOpacity <= 0.01 || record.textColorAlpha <= 0.05 ||
      (record.fontSize !== null && record.fontSize <= 0.5);
  }
  function fencedArea(rect) {
    const width = Math.min(rect.x + rect.width, fenceRight) - Math.max(rect.x, fenceX);
    const height = Math.min(rect.y + rect.height, fenceBottom) - Math.max(rect.y, fenceY);
    return width > 0 && height > 0 ? width * height : 0;
  }
  function considerForHitTest(record, el, rect) {
    hitTests.push({ record: record, el: el, rect: rect, rank: suppressed(record) ? 1 : 0, area: fencedArea(rect), index: hitTests.length });
  }
  // After the walk, which changes nothing in the page: the engine lays the page out once for all
  // the tests.
  function markHitTargets() {
    hitTests.sort(function(a, b) { return b.rank - a.rank || b.area - a.area || a.index - b.index; });
    const started = performance.now();
    for (let i = 0; i < hitTests.length; i++) {
      if (i >= hitTestsAlways && performance.now() - started > hitTestBudget) { break; }
      const entry = hitTests[i];
      entry.record.isPointerHitTarget = isPointerHitTarget(entry.el, entry.rect, null);
    }
  }
  // Whether a rule of the page may give an element of its own tree a ::before or ::after: a
  // sheet that mentions either word anywhere, or that cannot be read (another origin's), counts
  // as doing so. Without such rules only the browser's own sheet gives them, to <q>; elements in
  // shadow trees and those a shadow tree shows in its slots follow their tree's sheets, so theirs
  // are always resolved.
  function pageSheetsMayMakePseudoElements() {
    const sheets = Array.from(document.styleSheets);
    if (document.adoptedStyleSheets) { sheets.push.apply(sheets, Array.from(document.adoptedStyleSheets)); }
    while (sheets.length > 0) {
      const sheet = sheets.pop();
      let rules = null;
      try { rules = sheet.cssRules; } catch (error) { return true; }
      if (!rules) { return true; }
      for (const rule of rules) {
        if (rule.styleSheet) { sheets.push(rule.styleSheet); }
        if (/before|after/i.test(rule.cssText)) { return true; }
      }
    }
    return false;
  }
  const pageMakesPseudoElements = pageSheetsMayMakePseudoElements();
  function mayHavePseudoElements(el, inShadowDOM) {
    if (pageMakesPseudoElements || inShadowDOM || el.localName === 'q' || el === body) { return true; }
    const parent = el.parentElement;
    return !!(parent && parent.shadowRoot);
  }
  // A pseudo-element's box is its owner's (the whole page for the body's and the root's), so its
  // style is resolved only when that box reaches into the fence: resolving every element's
  // pseudo-element styles was most of a fence's time on a large page.
  function pushPseudoRecords(el, box, inShadowDOM, shadowHost) {
    if (!mayHavePseudoElements(el, inShadowDOM)) { return; }
    const isRoot = el === body || el === document.documentElement;
    const rect = isRoot ? rectFor(el, '::before') : box;
    if (!overlapsFence(rect)) { return; }
    for (const name of ['::before', '::after']) {
      const style = window.getComputedStyle(el, name);
      if (pseudoIsVisible(style)) { pushRecord(el, rect, style, inShadowDOM, shadowHost, name); }
    }
  }
  const requiredKeys = new Set(['tagName', 'rect', 'classList', 'attributes', 'ancestorTags', 'isVisible']);
  function wireRecord(record) {
    const wire = {};
    for (const key in record) {
      const value = record[key];
      const isDefault = value === null || value === false || value === noStrings || value === noAttributes;
      if (!isDefault || requiredKeys.has(key)) { wire[key] = value; }
    }
    return wire;
  }
  function pushChildren(parent, inShadow, shadowHost) {
    const children = parent.children;
    const context = inShadow || shadowHost ? { inShadow: inShadow, host: shadowHost || null } : lightTree;
    for (let i = children.length - 1; i >= 0; i--) {
      stack.push(children[i]);
      contexts.push(context);
    }
  }

  // An explicit stack instead of recursion: deep pages cannot exhaust the call depth, and open
  // shadow roots are walked like any other subtree.
  if (body) {
    pushPseudoRecords(body, null, false, null);
    pushChildren(body, false, null);
  }
  while (stack.length > 0) {
    const el = stack.pop();
    const entry = contexts.pop();
    if (visited.has(el)) { continue; }
    visited.add(el);
    const box = rectFor(el, null);
    // Nothing below an element that is not displayed has a box, its shadow tree included: a
    // deck's hidden slides are skipped whole. Only a box that is empty at the origin is checked.
    const hidden = box.width === 0 && box.height === 0 && box.x === sx && box.y === sy &&
      window.getComputedStyle(el).display === 'none';
    if (hidden) { continue; }
    pushChildren(el, entry.inShadow, entry.host);
    if (el.shadowRoot) { pushChildren(el.shadowRoot, true, el); }
    if (overlapsFence(box)) { pushRecord(el, box, window.getComputedStyle(el), entry.inShadow, entry.host, null); }
    pushPseudoRecords(el, box, entry.inShadow, entry.host);
  }
  markHitTargets();
  // An optional key holding what the decoder takes for a missing one is left out: on a large page
  // those were half of the answer's text. Key order stays that of the record.
  for (let i = 0; i < out.length; i++) { out[i] = wireRecord(out[i]); }
  return JSON.stringify(out);
}))js";
    return text;
}

// Example: a fence at x 10, y 20.5, 300 wide and 400 high appends `(10.000000, 20.500000,
// 300.000000, 400.000000);`, so evaluating the script calls the collector at once and its value is
// the JSON string.
std::string CorvallumJS::script(const CorvallumRect& fence) {
    // fmt writes NaN or an infinity as `nan` or `inf`, which JavaScript would read as names, so
    // such a value becomes 0. Six fixed decimals keep sub-pixel fences and never use exponent
    // notation.
    auto number = [](double value) { return std::isfinite(value) ? fmt::format("{:.6f}", value) : std::string("0"); };
    return walkerSource() + "(" + number(fence.x) + ", " + number(fence.y) + ", " + number(fence.width) + ", " +
           number(fence.height) + ");";
}

namespace {

using Reader = JSONReader;

// An error whose message already carries the record index and key. Being a `Reader::Error`, it is
// caught by `decode` like any other reading failure and ends as the same invalid-JSON error.
struct Located : Reader::Error {
    using Reader::Error::Error;
};

// Reads a JSON array of strings. The list is emptied first, so a key given twice in one record
// leaves only its last list rather than both appended.
void readStringList(Reader& reader, std::vector<std::u16string>& out) {
    out.clear();
    reader.beginArray();
    while (reader.nextElement()) {
        out.emplace_back();
        reader.readString(out.back());
    }
}

// Reads a JSON object of string values into an ordered map, converting each UTF-8 key with `u16`.
// A key repeated within one object keeps its last value, because `insert_or_assign` overwrites.
void readStringMap(Reader& reader, std::map<std::u16string, std::u16string>& out) {
    out.clear();
    reader.beginObject();
    std::string key;
    std::u16string value;
    // `key` and `value` live outside the loop so their buffers are reused for each entry.
    while (reader.nextKey(key)) {
        reader.readString(value);
        out.insert_or_assign(u16(key), value);
    }
}

// Optional values: a missing key or a null keeps the field's default.
template <typename Read>
void optionally(Reader& reader, Read read) {
    // On a null the read callback never runs, so the field keeps what it held: the default from
    // `CorvallumDOMRecordFields`, or an earlier value when the same key appeared before in the
    // record.
    if (!reader.skipNull()) read();
}

// Reads an ordinal or count. Null clears the field. A value below 0 or above INT_MAX, such as -1
// or 3000000000, is reported as "count out of range".
void readOptionalCount(Reader& reader, std::optional<int>& out) {
    if (reader.skipNull()) {
        out.reset();
        return;
    }
    auto value = reader.readInteger();
    if (value < 0 || value > INT_MAX) reader.fail("count out of range");
    out = static_cast<int>(value);
}

// Reads a rect object whose four keys may come in any order. Other keys are skipped, and a key
// given twice keeps its last number.
CorvallumRect readRect(Reader& reader) {
    CorvallumRect rect;
    // Separate flags mark each key as read, because 0 is a valid coordinate and cannot stand for
    // absence.
    bool x = false, y = false, width = false, height = false;
    reader.beginObject();
    std::string key;
    while (reader.nextKey(key)) {
        if (key == "x") rect.x = reader.readNumber(), x = true;
        else if (key == "y") rect.y = reader.readNumber(), y = true;
        else if (key == "width") rect.width = reader.readNumber(), width = true;
        else if (key == "height") rect.height = reader.readNumber(), height = true;
        else reader.skipValue();
    }
    // Any one of the four missing fails the rect, e.g. an object with only x, y and width.
    if (!x || !y || !width || !height) reader.fail("a rect lacks one of x, y, width and height");
    return rect;
}

// One value per key the collector can write, in the record's field order, plus `unknown` for any
// other key. `readRecord` skips unknown keys, so extra keys do not fail decoding.
enum class WireKey {
    tagName, rect, textSnippet, elementID, classList, role, attributes, ancestorTags, ancestorSignatures,
    displayContentsAncestors, siblingIndex, isVisible, inShadowDOM, transformed, pseudoElement, renderedTextSnippet,
    contentSourceAttribute, effectiveOpacity, textColorAlpha, fontSize, hasPaintedSurface, isPointerHitTarget,
    shadowHostTagName, shadowHostID, shadowHostClassList, shadowHostAttributes, contentText, previousSiblingText,
    nextSiblingText, madeBy, parsedOrdinal, parsedCount, sourceOrdinal, sourceCount, movedByScript, textChangedByScript, contentChangedByScript,
    attributesChangedByScript, unknown
};

// One lookup per key instead of a comparison with every name: a fence may carry a million keys.
WireKey wireKey(std::string_view key) {
    // The map is built once on first use. Its string_view keys refer to string literals, which
    // live for the whole program, and a lookup takes a view of the caller's key without copying
    // it.
    static const std::unordered_map<std::string_view, WireKey> keys = {
        {"tagName", WireKey::tagName}, {"rect", WireKey::rect}, {"textSnippet", WireKey::textSnippet},
        {"elementID", WireKey::elementID}, {"classList", WireKey::classList}, {"role", WireKey::role},
        {"attributes", WireKey::attributes}, {"ancestorTags", WireKey::ancestorTags},
        {"ancestorSignatures", WireKey::ancestorSignatures}, {"displayContentsAncestors", WireKey::displayContentsAncestors},
        {"siblingIndex", WireKey::siblingIndex}, {"isVisible", WireKey::isVisible}, {"inShadowDOM", WireKey::inShadowDOM},
        {"transformed", WireKey::transformed}, {"pseudoElement", WireKey::pseudoElement},
        {"renderedTextSnippet", WireKey::renderedTextSnippet}, {"contentSourceAttribute", WireKey::contentSourceAttribute},
        {"effectiveOpacity", WireKey::effectiveOpacity}, {"textColorAlpha", WireKey::textColorAlpha},
        {"fontSize", WireKey::fontSize}, {"hasPaintedSurface", WireKey::hasPaintedSurface},
        {"isPointerHitTarget", WireKey::isPointerHitTarget}, {"shadowHostTagName", WireKey::shadowHostTagName},
        {"shadowHostID", WireKey::shadowHostID}, {"shadowHostClassList", WireKey::shadowHostClassList},
        {"shadowHostAttributes", WireKey::shadowHostAttributes}, {"contentText", WireKey::contentText},
        {"previousSiblingText", WireKey::previousSiblingText}, {"nextSiblingText", WireKey::nextSiblingText},
        {"madeBy", WireKey::madeBy}, {"parsedOrdinal", WireKey::parsedOrdinal}, {"parsedCount", WireKey::parsedCount},
        {"sourceOrdinal", WireKey::sourceOrdinal}, {"sourceCount", WireKey::sourceCount},
        {"movedByScript", WireKey::movedByScript}, {"textChangedByScript", WireKey::textChangedByScript},
        {"contentChangedByScript", WireKey::contentChangedByScript},
        {"attributesChangedByScript", WireKey::attributesChangedByScript},
    };
    // A key not listed, including a differently cased one such as "TagName", maps to `unknown`.
    auto found = keys.find(key);
    return found == keys.end() ? WireKey::unknown : found->second;
}

// Reads one record object; `index` is its zero-based place in the array and only labels error
// messages. The collector leaves out keys whose value is null, false, or an empty list or map,
// except the six counted in `seen`. Each optional field's default here must therefore equal what
// was dropped: absent, false or empty.
CorvallumDOMRecordFields readRecord(Reader& reader, size_t index) {
    CorvallumDOMRecordFields f;
    // One bit per key the collector always writes; `all` is their sum, 1+2+4+8+16+32 = 63. Bit
    // positions must follow the order of `names` below: bit 0 (`tag`) is "tagName" and bit 5
    // (`visible`) is "isVisible".
    enum : unsigned { tag = 1, rect = 2, classes = 4, attributes = 8, ancestors = 16, visible = 32, all = 63 };
    unsigned seen = 0;
    reader.beginObject();
    std::string key;
    while (reader.nextKey(key)) {
        // Each key's value is read inside its own try so that a failure can be labelled with the
        // record and key. A bad value under "rect" in the fifth record reads `record 4.rect: `
        // followed by the reader's message.
        try {
            switch (wireKey(key)) {
            case WireKey::tagName: reader.readString(f.tagName), seen |= tag; break;
            // The rect is read whole here, so its own failures also get the record and key prefix.
            case WireKey::rect: f.rect = readRect(reader), seen |= rect; break;
            case WireKey::textSnippet: reader.readOptionalString(f.textSnippet); break;
            case WireKey::elementID: reader.readOptionalString(f.elementID); break;
            case WireKey::classList: readStringList(reader, f.classList), seen |= classes; break;
            case WireKey::role: reader.readOptionalString(f.role); break;
            case WireKey::attributes: readStringMap(reader, f.attributes), seen |= attributes; break;
            case WireKey::ancestorTags: readStringList(reader, f.ancestorTags), seen |= ancestors; break;
            // Unlike `classList`, these lists may be absent: the collector drops them when they
            // are empty, and a null is accepted too.
            case WireKey::ancestorSignatures: optionally(reader, [&] { readStringList(reader, f.ancestorSignatures); }); break;
            case WireKey::displayContentsAncestors:
                optionally(reader, [&] { readStringList(reader, f.displayContentsAncestors); });
                break;
            case WireKey::siblingIndex:
                // Unlike the counts, a negative index is accepted here, and null clears it. The
                // collector writes null and then drops the key when the element has no parent, so
                // the field stays absent.
                if (reader.skipNull()) f.siblingIndex.reset();
                else {
                    auto value = reader.readInteger();
                    // The bounds keep the cast to int from losing digits; for example, 2147483648
                    // fails.
                    if (value < INT_MIN || value > INT_MAX) reader.fail("sibling index out of range");
                    f.siblingIndex = static_cast<int>(value);
                }
                break;
            case WireKey::isVisible: f.isVisible = reader.readBoolean(), seen |= visible; break;
            case WireKey::inShadowDOM: optionally(reader, [&] { f.inShadowDOM = reader.readBoolean(); }); break;
            case WireKey::transformed: optionally(reader, [&] { f.transformed = reader.readBoolean(); }); break;
            case WireKey::pseudoElement: reader.readOptionalString(f.pseudoElement); break;
            case WireKey::renderedTextSnippet: reader.readOptionalString(f.renderedTextSnippet); break;
            case WireKey::contentSourceAttribute: reader.readOptionalString(f.contentSourceAttribute); break;
            case WireKey::effectiveOpacity: optionally(reader, [&] { f.effectiveOpacity = reader.readNumber(); }); break;
            case WireKey::textColorAlpha: optionally(reader, [&] { f.textColorAlpha = reader.readNumber(); }); break;
            // `fontSize` ends absent when the computed font size did not parse as a number,
            // because the collector then wrote null and dropped the key.
            case WireKey::fontSize: optionally(reader, [&] { f.fontSize = reader.readNumber(); }); break;
            case WireKey::hasPaintedSurface: optionally(reader, [&] { f.hasPaintedSurface = reader.readBoolean(); }); break;
            case WireKey::isPointerHitTarget: optionally(reader, [&] { f.isPointerHitTarget = reader.readBoolean(); }); break;
            case WireKey::shadowHostTagName: reader.readOptionalString(f.shadowHostTagName); break;
            case WireKey::shadowHostID: reader.readOptionalString(f.shadowHostID); break;
            case WireKey::shadowHostClassList: optionally(reader, [&] { readStringList(reader, f.shadowHostClassList); }); break;
            case WireKey::shadowHostAttributes: optionally(reader, [&] { readStringMap(reader, f.shadowHostAttributes); }); break;
            case WireKey::contentText: reader.readOptionalString(f.contentText); break;
            case WireKey::previousSiblingText: reader.readOptionalString(f.previousSiblingText); break;
            case WireKey::nextSiblingText: reader.readOptionalString(f.nextSiblingText); break;
            // Null also leaves `madeBy` absent, and only the exact lower-case words match.
            case WireKey::madeBy: {
                std::optional<std::u16string> maker;
                reader.readOptionalString(maker);
                // A maker this version does not know tells nothing.
                if (maker == u"parser") f.madeBy = CorvallumElementMaker::parser;
                else if (maker == u"script") f.madeBy = CorvallumElementMaker::script;
                break;
            }
            // The walker itself never sets these keys. Only the page's parse-fact and source-tree
            // helpers can add them, when they are present.
            case WireKey::parsedOrdinal: readOptionalCount(reader, f.parsedOrdinal); break;
            case WireKey::parsedCount: readOptionalCount(reader, f.parsedCount); break;
            case WireKey::sourceOrdinal: readOptionalCount(reader, f.sourceOrdinal); break;
            case WireKey::sourceCount: readOptionalCount(reader, f.sourceCount); break;
            case WireKey::movedByScript: optionally(reader, [&] { f.movedByScript = reader.readBoolean(); }); break;
            case WireKey::textChangedByScript: optionally(reader, [&] { f.textChangedByScript = reader.readBoolean(); }); break;
            case WireKey::contentChangedByScript:
                optionally(reader, [&] { f.contentChangedByScript = reader.readBoolean(); });
                break;
            case WireKey::attributesChangedByScript:
                optionally(reader, [&] { readStringList(reader, f.attributesChangedByScript); });
                break;
            // An unknown key's value is read past without being stored.
            case WireKey::unknown: reader.skipValue(); break;
            }
        } catch (const Reader::Error& error) {
            // An encoding failure is rethrown as it is, so the message reaching `decode` is
            // exactly "not utf8", whichever record it came from.
            if (std::string_view(error.what()) == "not utf8") throw;
            throw Located("record " + std::to_string(index) + "." + key + ": " + error.what());
        }
    }
    // Only the first missing key in bit order is reported. With `seen` at 61, bit 1 (value 2) is
    // unset, giving `record 0: missing key "rect"` for the first record.
    if (seen != all) {
        static const char* names[] = {"tagName", "rect", "classList", "attributes", "ancestorTags", "isVisible"};
        for (unsigned bit = 0; bit < 6; ++bit)
            if (!(seen & (1u << bit)))
                throw Located("record " + std::to_string(index) + ": missing key \"" + names[bit] + "\"");
    }
    return f;
}

// Every record has one "tagName" key, and the text `"tagName":` can stand only as a key (a
// quote inside a JSON string is escaped): counting it sizes the list once.
size_t likelyRecordCount(std::string_view text) {
    // JSON.stringify writes no space between a key and its colon, so each record's required key
    // matches this mark exactly. The count only sizes the reservation: a wrong count changes
    // allocations, not the decoded records.
    constexpr std::string_view mark = "\"tagName\":";
    size_t count = 0;
    // The search resumes past the whole mark, so matches never overlap. On text without the mark
    // the count is 0 and nothing is reserved.
    for (size_t at = text.find(mark); at != std::string_view::npos; at = text.find(mark, at + mark.size())) ++count;
    return count;
}

} // namespace

// Accepts only a script result that holds text. A missing result, or a result of any other kind,
// gives `notAString` before any parsing.
std::expected<std::vector<CorvallumDOMRecord>, CorvallumJS::DecodeError> CorvallumJS::decode(const ScriptResult& evalResult) {
    if (!evalResult || evalResult->kind != ScriptValue::Kind::text) return std::unexpected(DecodeError::notAString());
    return decode(evalResult->text);
}

// Either every record decodes or none is returned: a failure anywhere, even in the last record,
// discards the records read so far. Each record's fields pass through the `CorvallumDOMRecord`
// constructor, which lower-cases its tag fields.
std::expected<std::vector<CorvallumDOMRecord>, CorvallumJS::DecodeError> CorvallumJS::decode(std::string_view jsonString) {
    try {
        Reader reader(jsonString);
        std::vector<CorvallumDOMRecord> records;
        records.reserve(likelyRecordCount(jsonString));
        reader.beginArray();
        while (reader.nextElement()) records.emplace_back(readRecord(reader, records.size()));
        // Content after the array's closing bracket fails the whole decode.
        reader.expectEnd();
        return records;
    } catch (const Reader::Error& error) {
        return std::unexpected(DecodeError::invalidJSON(error.what()));
    }
}

} // namespace tarnwick
