/*
 * Holds, as JavaScript source, a script that records which elements the page's parser made, their
 * order per tag name, and what the page's scripts inserted, moved or changed afterwards. It
 * follows script changes through mutation events where the engine has them and through a
 * MutationObserver otherwise, and switches to observer records or a look over the page after a
 * long run of events. A document is followed only when the script runs while loading, before the
 * parser made more than the root element; otherwise describe adds nothing. Results are read
 * through a frozen window.__tarnwickParseFacts whose describe(el, record) fills madeBy,
 * parsedOrdinal, parsedCount and the script-change flags.
 */
#include "TarnwickCore/Corvallum/CorvallumParseFactsScript.h"

namespace tarnwick {

// The string is built once into a function-local static and returned by reference on every call.
// The script counts parser-made elements per tag name from zero, so the third li met gets ordinal
// 2 and leaves the li count at 3. After 1000 mutation events in a row it stops hearing insertions
// one by one. With more than 5000 counted elements, it then follows the running script through
// observer records. Otherwise it notes each counted element's non-element child count and, in a
// microtask after the script, marks every uncounted element as inserted and flags text added to
// counted ones.
const std::string& CorvallumParseFactsScript::source() {
    // The script exits at once when the facts object already exists, so a second run keeps the
    // first counts. Walks resume from the last element counted, since the parser appends after it.
    // A removal of that element moves the resume point to what comes before it, and a record
    // adding or removing it clears it, so the next walk covers the whole page. At readystatechange
    // a final whole-page walk marks names whose ordinals fall out of page order; describe then
    // gives parsedCount for those names but no parsedOrdinal.
    static const std::string text = R"js((function() {
  if (window.__tarnwickParseFacts) { return; }
  // Elements the parser made: the place of each among the parser's elements of its name, and how
  // many of each name it made.
  const ordinals = new WeakMap();
  const counts = new Map();
  // Elements a script put in while the page parsed, each the root of what it put in.
  const inserted = new WeakSet();
  // What the page's scripts did since.
  const moved = new WeakSet();
  const ownText = new WeakSet();
  const content = new WeakSet();
  const attributes = new WeakMap();
  let parsing = document.readyState === 'loading';
  // Only a document whose parser had made no more than its root when this script ran is known
  // from its start.
  const root = document.documentElement;
  const complete = parsing && (!root || root.children.length === 0);
  // The last element counted while the page parses: the parser goes on after it.
  let resume = null;
  let takePending = null;
  let parsedElements = 0;

  function count(el) {
    const name = el.localName;
    const n = counts.get(name) || 0;
    ordinals.set(el, n);
    counts.set(name, n + 1);
    parsedElements++;
  }
  function insideInserted(node) {
    for (node = node.parentElement; node; node = node.parentElement) { if (inserted.has(node)) { return true; } }
    return false;
  }
  // Names whose places do not follow the page's order as the parser left it: the parser put an
  // element before one counted earlier (a table's misplaced content goes before the table, once
  // a script made the table count), or a script moved what holds them while the page parsed.
  const disordered = new Set();
  // Checks one element, in the page's order, against the last place of its name.
  function inOrder(node, order) {
    if (moved.has(node)) { return; }
    const name = node.localName;
    const place = ordinals.get(node);
    const before = order.get(name);
    if (before !== undefined && place < before) { disordered.add(name); } else { order.set(name, place); }
  }
  // The first element after `node` and all it holds, in the page's order.
  function past(node) {
    for (; node; node = node.parentElement) { if (node.nextElementSibling) { return node.nextElementSibling; } }
    return null;
  }
  // Counts, in the page's order, the elements nobody counted yet that no script put in: from the
  // last one counted, as the parser adds after it, or from the start when `whole` is set or a
  // script has moved that one since. An element counted already keeps its place; over the whole
  // page, the names whose places are out of order are found. What a script
  // put in is stepped over whole, and the walk goes on from past the last of it, so a script's
  // thousands of elements at the page's end are not looked at again.
  function countParsed(whole) {
    let node = document.documentElement;
    if (!whole && resume && resume.isConnected && !moved.has(resume) && !insideInserted(resume)) {
      node = inserted.has(resume) ? past(resume) : resume.firstElementChild || past(resume);
    }
    let last = null;
    const order = whole ? new Map() : null;
    while (node) {
      last = node;
      if (inserted.has(node)) { node = past(node); continue; }
      if (!ordinals.has(node)) { count(node); }
      if (order) { inOrder(node, order); }
      node = node.firstElementChild || past(node);
    }
    if (last) { resume = last; }
  }
  // Before `node` leaves the page: where the last walk ended inside it, the next one starts from
  // what comes before it.
  function leaving(node) {
    if (!resume || (node !== resume && !(node.nodeType === 1 && node.contains(resume)))) { return; }
    let before = node.previousElementSibling;
    if (!before) { resume = node.parentElement; return; }
    while (!inserted.has(before) && before.lastElementChild) { before = before.lastElementChild; }
    resume = before;
  }
  // Marks the element and what holds it: each marked element's holders are marked already.
  function touch(node) {
    for (; node && node.nodeType === 1 && !content.has(node); node = node.parentNode) { content.add(node); }
  }
  function textChanged(parent) {
    if (parent && parent.nodeType === 1) { ownText.add(parent); touch(parent); }
  }
  // What a script took out, put in or moved; `leaving` for a node about to leave its parent.
  function childChanged(node, parent, leaving) {
    if (node.nodeType === 3) { textChanged(parent); return; }
    if (node.nodeType === 1) {
      if (ordinals.has(node)) { moved.add(node); } else if (!leaving) { inserted.add(node); }
    }
    if (parent && parent.nodeType === 1) { touch(parent); }
  }
  function changed(records) {
    for (let i = 0; i < records.length; i++) {
      const record = records[i];
      const target = record.target;
      if (record.type === 'attributes') {
        let names = attributes.get(target);
        if (!names) { names = new Set(); attributes.set(target, names); }
        names.add(record.attributeName);
        continue;
      }
      if (record.type === 'characterData') { textChanged(target.parentNode); continue; }
      let text = false;
      for (const list of [record.addedNodes, record.removedNodes]) {
        for (let j = 0; j < list.length; j++) {
          const node = list[j];
          if (node.nodeType === 3) { text = true; } else if (node.nodeType === 1) {
            if (ordinals.has(node)) { moved.add(node); } else if (parsing && list === record.addedNodes) { inserted.add(node); }
            // Where the last walk ended has gone elsewhere: the next one goes over the whole page.
            if (resume && (node === resume || node.contains(resume))) { resume = null; }
          }
        }
      }
      if (target.nodeType !== 1) { continue; }
      if (text) { ownText.add(target); }
      touch(target);
    }
  }
  // The parser's own insertions, where the engine has no mutation events: each element it adds is
  // counted as it is delivered, in the order of its start tag; elements already counted are ones
  // it moved (misnested markup), which keep their first place.
  function parsed(records) {
    for (let i = 0; i < records.length; i++) {
      const record = records[i];
      if (record.type !== 'childList') { continue; }
      const added = record.addedNodes;
      for (let j = 0; j < added.length; j++) {
        if (added[j].nodeType === 1 && !ordinals.has(added[j])) { count(added[j]); }
      }
    }
  }
  // While the page parses, a script's insertions and removals are told synchronously by the
  // engine's mutation events, which the parser's own insertions never raise; following each of
  // the parser's insertions instead made parsing several times slower. Each event costs the page
  // microseconds, though: after `eventsInARow` of them the script is followed another way until
  // it ends (see `follow`), and the events heard again for the next one. Without mutation
  // events, every insertion is followed and told apart by the script
  // running when it is delivered.
  const viaEvents = typeof MutationEvent === 'function';
  const eventsInARow = 1000;
  if (complete) {
    if (root) { count(root); resume = root; }
    let heard = 0;
    // How the script now running is followed, if it is: through an observer's records
    // ('records'), or by a look over the page when it ends ('look').
    let following = false;
    const textAndAttributes = { subtree: true, attributes: true, characterData: true };
    const everything = { childList: true, subtree: true, attributes: true, characterData: true };
    let observer = null;
    function hear(on) {
      const method = on ? 'addEventListener' : 'removeEventListener';
      document[method]('DOMNodeRemoved', removing, true);
      document[method]('DOMNodeInserted', inserting, true);
    }
    // How many children besides elements (text, mostly) each of the parser's elements held when
    // the followed script began.
    let held = null;
    function others(el) { return el.childNodes.length - el.childElementCount; }
    // After a thousand changes in a row the script's insertions are no longer heard one by one
    // (each costs the page microseconds, and an observer's record of each about as much). The
    // parser's elements made so far are counted first, so one the script moves keeps its place.
    // On a page of up to `lookLimit` of them, whatever nobody counted when the script ends is the
    // script's, and what each held is noted now; removals are still heard, taking what leaves
    // (moves, text) as it goes. Looking over a longer page twice would cost more than the records
    // of thousands of insertions.
    const lookLimit = 5000;
    function follow() {
      countParsed(false);
      if (parsedElements > lookLimit) {
        hear(false);
        following = 'records';
        observer.observe(document, everything);
        return;
      }
      document.removeEventListener('DOMNodeInserted', inserting, true);
      following = 'look';
      held = new Map();
      let node = document.documentElement;
      while (node) {
        if (inserted.has(node) || !ordinals.has(node)) { node = past(node); continue; }
        held.set(node, others(node));
        node = node.firstElementChild || past(node);
      }
      // Runs when the script has ended, before the parser goes on.
      queueMicrotask(followed);
    }
    // What the followed script put in: each element nobody counted, taken whole, and text put
    // into the parser's elements.
    function followed() {
      if (following !== 'look') { return; }
      let node = document.documentElement;
      while (node) {
        if (!ordinals.has(node)) {
          if (!inserted.has(node)) { inserted.add(node); touch(node.parentNode); }
          node = past(node);
          continue;
        }
        const before = held.get(node);
        if (before !== undefined && others(node) > before) { textChanged(node); }
        node = node.firstElementChild || past(node);
      }
      held = null;
      following = false;
      heard = 0;
      document.addEventListener('DOMNodeInserted', inserting, true);
    }
    // What the script followed through the records did, and the events heard again.
    function followedRecords(records) {
      changed(records);
      following = false;
      heard = 0;
      observer.observe(document, textAndAttributes);
      hear(true);
    }
    // A removal is taken after the parser's elements made before it are counted, so an element
    // a script removes keeps its place; an insertion only marks what came in. While a script is
    // followed the parser has made nothing since it was counted.
    const removing = function(event) {
      if (!following) { countParsed(false); }
      leaving(event.target);
      childChanged(event.target, event.relatedNode, true);
      if (!following && ++heard >= eventsInARow) { follow(); }
    };
    const inserting = function(event) {
      childChanged(event.target, event.relatedNode, false);
      if (++heard >= eventsInARow) { follow(); }
    };
    if (viaEvents) { hear(true); }
    // Text and attributes: the parser changes none of the elements it made, but for the text it
    // appends in pieces and the attributes of a second <html> or <body> tag, told apart by the
    // script that is running. While a script is followed through the records, everything
    // delivered is its own: the parser does not run until it ends.
    observer = new MutationObserver(function(records) {
      if (following === 'records') { followedRecords(records); } else if (!parsing || document.currentScript) { changed(records); } else if (!viaEvents) { parsed(records); }
    });
    observer.observe(document, viaEvents ? textAndAttributes : everything);
    // Brings what is known up to date while the page parses.
    takePending = function() {
      if (following === 'records') { followedRecords(observer.takeRecords()); }
      followed();
      countParsed(false);
    };
    document.addEventListener('readystatechange', function() {
      if (!parsing || document.readyState === 'loading') { return; }
      // The parser's last insertions may still be undelivered: taken now, before any listener of
      // the page can change the page.
      if (following === 'records') { followedRecords(observer.takeRecords()); }
      followed();
      const pending = observer.takeRecords();
      if (!viaEvents) { parsed(pending); }
      parsing = false;
      if (!viaEvents) {
        // Counted as delivered, in the order of their start tags: the places hold where the
        // page's order is the same.
        const last = new Map();
        const walker = document.createTreeWalker(document, NodeFilter.SHOW_ELEMENT);
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
          if (ordinals.has(node)) { inOrder(node, last); }
        }
        return;
      }
      // Once more over the whole page: the parser also puts elements before ones it made (a
      // table's misplaced content goes before the table).
      countParsed(true);
      resume = null;
      hear(false);
      observer.observe(document, everything);
    }, true);
  }

  Object.defineProperty(window, '__tarnwickParseFacts', { value: Object.freeze({
    // Adds to a record what is known of `el`; nothing for an element outside the document's own
    // tree, or when the document was not followed from its start.
    describe: function(el, record) {
      if (!complete || el.getRootNode() !== document) { return; }
      if (parsing && viaEvents) { takePending(); }
      const ordinal = ordinals.get(el);
      if (ordinal !== undefined) {
        record.madeBy = 'parser';
        if (!disordered.has(el.localName)) { record.parsedOrdinal = ordinal; }
        record.parsedCount = counts.get(el.localName);
        if (moved.has(el)) { record.movedByScript = true; }
      } else {
        record.madeBy = 'script';
      }
      if (ownText.has(el)) { record.textChangedByScript = true; }
      if (content.has(el)) { record.contentChangedByScript = true; }
      const names = attributes.get(el);
      if (names) { record.attributesChangedByScript = Array.from(names); }
    }
  }) });
})();)js";
    // The text is plain source to be evaluated in the page. It must run before the parser adds
    // children to the root, since a document already past that point is never followed and
    // describe then leaves every record untouched.
    return text;
}

} // namespace tarnwick
