#include "TarnwickCore/Corvallum/CorvallumParseFactsScript.h"

namespace tarnwick {

const std::string& CorvallumParseFactsScript::source() {
    static const std::string text = R"js((function() {
  if (window.__tarnwickParseFacts) { return; }
  // Elements the parser made: the place of each among the parser's elements of its name, in the
  // order the parser made them, and how many of each name it made.
  const ordinals = new WeakMap();
  const counts = new Map();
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

  function count(el) {
    if (ordinals.has(el)) { return; }
    const name = el.localName;
    const n = counts.get(name) || 0;
    ordinals.set(el, n);
    counts.set(name, n + 1);
  }
  // The parser inserts each element on its own, in the order of its start tags; elements already
  // counted are ones it moved (misnested markup), which keep their first place.
  function parsed(records) {
    for (let i = 0; i < records.length; i++) {
      const record = records[i];
      if (record.type !== 'childList') { continue; }
      const added = record.addedNodes;
      for (let j = 0; j < added.length; j++) {
        if (added[j].nodeType === 1) { count(added[j]); }
      }
    }
  }
  // Marks the element and what holds it: each marked element's holders are marked already.
  function touch(node) {
    for (; node && node.nodeType === 1 && !content.has(node); node = node.parentNode) { content.add(node); }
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
      if (record.type === 'characterData') {
        const parent = target.parentNode;
        if (parent && parent.nodeType === 1) { ownText.add(parent); touch(parent); }
        continue;
      }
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
  if (complete) {
    if (root) { count(root); }
    const observer = new MutationObserver(function(records) {
      if (parsing && !document.currentScript) { parsed(records); } else { changed(records); }
    });
    observer.observe(document, { childList: true, subtree: true, attributes: true, characterData: true });
    // The parser's last insertions are still undelivered when it ends: taken now, before any
    // listener of the page can change the page.
    document.addEventListener('readystatechange', function() {
      if (!parsing || document.readyState === 'loading') { return; }
      parsed(observer.takeRecords());
      parsing = false;
    }, true);
  }

  Object.defineProperty(window, '__tarnwickParseFacts', { value: Object.freeze({
    // Adds to a record what is known of `el`; nothing for an element outside the document's own
    // tree, or when the document was not followed from its start.
    describe: function(el, record) {
      if (!complete || el.getRootNode() !== document) { return; }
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
