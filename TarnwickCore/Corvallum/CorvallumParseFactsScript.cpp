#include "TarnwickCore/Corvallum/CorvallumParseFactsScript.h"

namespace tarnwick {

const std::string& CorvallumParseFactsScript::source() {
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

  function count(el) {
    const name = el.localName;
    const n = counts.get(name) || 0;
    ordinals.set(el, n);
    counts.set(name, n + 1);
  }
  const skipInserted = { acceptNode: function(node) { return inserted.has(node) ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_ACCEPT; } };
  function insideInserted(node) {
    for (; node; node = node.parentNode) { if (inserted.has(node)) { return true; } }
    return false;
  }
  // Counts, in the page's order, the elements nobody counted yet that no script put in: from the
  // last one counted, as the parser adds after it, or from the start when `whole` is set or a
  // script has moved that one since. An element counted already keeps its place.
  function countParsed(whole) {
    const walker = document.createTreeWalker(document, NodeFilter.SHOW_ELEMENT, skipInserted);
    if (!whole && resume && resume.isConnected && !moved.has(resume) && !insideInserted(resume)) { walker.currentNode = resume; }
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (!ordinals.has(node)) { count(node); }
      resume = node;
    }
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
          if (node.nodeType === 3) { text = true; } else if (node.nodeType === 1 && ordinals.has(node)) { moved.add(node); }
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
  // the parser's insertions instead made parsing several times slower. Without them, every
  // insertion is followed and told apart by the script running when it is delivered.
  const viaEvents = typeof MutationEvent === 'function';
  if (complete) {
    if (root) { count(root); resume = root; }
    // Each is taken after the parser's elements made before it are counted, so an element a
    // script removes keeps its place.
    const removing = function(event) {
      countParsed(false);
      childChanged(event.target, event.relatedNode, true);
    };
    const inserting = function(event) {
      childChanged(event.target, event.relatedNode, false);
      countParsed(false);
    };
    if (viaEvents) {
      document.addEventListener('DOMNodeRemoved', removing, true);
      document.addEventListener('DOMNodeInserted', inserting, true);
    }
    // Text and attributes: the parser changes none of the elements it made, but for the text it
    // appends in pieces and the attributes of a second <html> or <body> tag, told apart by the
    // script that is running.
    const observer = new MutationObserver(function(records) {
      if (!parsing || document.currentScript) { changed(records); } else if (!viaEvents) { parsed(records); }
    });
    const everything = { childList: true, subtree: true, attributes: true, characterData: true };
    observer.observe(document, viaEvents ? { subtree: true, attributes: true, characterData: true } : everything);
    document.addEventListener('readystatechange', function() {
      if (!parsing || document.readyState === 'loading') { return; }
      // The parser's last insertions may still be undelivered: taken now, before any listener of
      // the page can change the page.
      const pending = observer.takeRecords();
      if (!viaEvents) { parsed(pending); }
      parsing = false;
      if (!viaEvents) { return; }
      // Once more over the whole page: the parser also puts elements before ones it made (a
      // table's misplaced content goes before the table).
      countParsed(true);
      resume = null;
      document.removeEventListener('DOMNodeRemoved', removing, true);
      document.removeEventListener('DOMNodeInserted', inserting, true);
      observer.observe(document, everything);
    }, true);
  }

  Object.defineProperty(window, '__tarnwickParseFacts', { value: Object.freeze({
    // Adds to a record what is known of `el`; nothing for an element outside the document's own
    // tree, or when the document was not followed from its start.
    describe: function(el, record) {
      if (!complete || el.getRootNode() !== document) { return; }
      if (parsing && viaEvents) { countParsed(false); }
      const ordinal = ordinals.get(el);
      if (ordinal !== undefined) {
        record.madeBy = 'parser';
        record.parsedOrdinal = ordinal;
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
    return text;
}

} // namespace tarnwick
