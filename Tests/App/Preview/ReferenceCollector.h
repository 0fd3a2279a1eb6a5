/*
 * Holds the baseline collector as one JavaScript text: a function taking a fence's x, y, width and
 * height. It walks the document body and open shadow roots with an explicit stack and builds a
 * record for each element box, and for each visible ::before or ::after, that overlaps the fence.
 * It then hit-tests the element records and returns the list as a JSON string. Each record
 * recomputes its own style, its ancestors' styles and its opacity along the whole ancestor chain,
 * so its cost grows with nesting depth.
 */
#pragma once
#include <string>

namespace tarnwick::test {

// The collector as it was before it read each box and style once: the page was walked element by
// element with every ::before and ::after style resolved, and each record read the computed style
// of each of its ancestors again. Kept only as the baseline the collector's answers are compared
// with; it must answer exactly the same text.
inline const std::string& referenceCollectorSource() {
    // Built once on the first call, as a function-local static. In the text, children are pushed
    // onto the stack last-first so they pop in document order, and each element's own record comes
    // before its ::before and ::after records; the visited set skips an element reached twice. A
    // record is dropped when its box has zero width or height or lies wholly outside the fence.
    // Text fields are cut to 160 UTF-16 units and attribute values to 256; when the last kept unit
    // is a high surrogate the cut is one shorter, so 160 becomes 159.
    static const std::string text = R"js((function(fenceX, fenceY, fenceW, fenceH) {
  const fenceRight = fenceX + fenceW;
  const fenceBottom = fenceY + fenceH;
  const sx = window.scrollX || 0;
  const sy = window.scrollY || 0;
  const out = [];
  const tested = [];
  const stack = [];
  const visited = new WeakSet();
  const siblingIndexes = new WeakMap();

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
  function collectAttributes(el) {
    const attributes = Object.create(null);
    if (!el || typeof el.getAttributeNames !== 'function') { return attributes; }
    for (const name of el.getAttributeNames()) {
      const value = el.getAttribute(name);
      if (value !== null) { attributes[name] = cut(value, 256); }
    }
    return attributes;
  }
  function collectAncestors(el) {
    const result = { tags: [], signatures: [], contents: [] };
    for (let node = el.parentElement; node; node = node.parentElement) {
      const nodeSignature = signature(node);
      result.tags.push(node.tagName.toLowerCase());
      result.signatures.push(nodeSignature);
      if (window.getComputedStyle(node).display === 'contents') { result.contents.push(nodeSignature); }
    }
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
  function wholeText(el) {
    return cut(normalizedText(el.textContent), 160);
  }
  function sameTagSiblingText(el, forward) {
    const siblings = el.parentNode ? Array.from(el.parentNode.children) : [el];
    const at = siblings.indexOf(el);
    const side = forward ? siblings.slice(at + 1) : siblings.slice(0, at).reverse();
    const found = side.find(function(node) { return node.tagName === el.tagName; });
    return found ? wholeText(found) : null;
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
  function effectiveOpacityFor(el, style) {
    let opacity = cssNumber(style.getPropertyValue('opacity'), 1);
    for (let node = el.parentElement; node; node = node.parentElement) {
      opacity *= cssNumber(window.getComputedStyle(node).getPropertyValue('opacity'), 1);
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
      const found = document.elementFromPoint(point[0] - sx, point[1] - sy);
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
  function pushRecord(el, rect, inShadowDOM, shadowHost, pseudoName) {
    if (rect.width <= 0 || rect.height <= 0) { return; }
    if (rect.x + rect.width <= fenceX || rect.x >= fenceRight || rect.y + rect.height <= fenceY || rect.y >= fenceBottom) { return; }
    const cs = pseudoName ? window.getComputedStyle(el, pseudoName) : window.getComputedStyle(el);
    const ancestors = collectAncestors(el);
    const opacity = effectiveOpacityFor(el, cs);
    const rendered = pseudoName ? cssContentText(cs) : null;
    const transform = cs.getPropertyValue('transform');
    out.push({
      tagName: el.tagName.toLowerCase(),
      rect: { x: rect.x, y: rect.y, width: rect.width, height: rect.height },
      textSnippet: pseudoName ? null : directText(el),
      elementID: el.id || null,
      classList: Array.from(el.classList || []),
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
      shadowHostClassList: shadowHost ? Array.from(shadowHost.classList || []) : [],
      shadowHostAttributes: shadowHost ? collectAttributes(shadowHost) : {},
      contentText: !pseudoName && wholeText(el) && wholeText(el) !== directText(el) ? wholeText(el) : null,
      previousSiblingText: !pseudoName && !wholeText(el) ? sameTagSiblingText(el, false) : null,
      nextSiblingText: !pseudoName && !wholeText(el) ? sameTagSiblingText(el, true) : null
    });
    if (!pseudoName) { tested.push({ record: out[out.length - 1], el: el, rect: rect }); }
  }
  // Hit tests in this order: the visually suppressed records, then by the area of their part
  // inside the fence, then in page order; past the first 64, those left when the tests have taken
  // 150 ms are not tested.
  function markHitTargets() {
    function suppressed(r) {
      return !r.isVisible || r.effectiveOpacity <= 0.01 || r.textColorAlpha <= 0.05 || (r.fontSize !== null && r.fontSize <= 0.5);
    }
    function area(rect) {
      const w = Math.min(rect.x + rect.width, fenceRight) - Math.max(rect.x, fenceX);
      const h = Math.min(rect.y + rect.height, fenceBottom) - Math.max(rect.y, fenceY);
      return w > 0 && h > 0 ? w * h : 0;
    }
    const order = tested.map(function(entry, index) { return index; });
    order.sort(function(a, b) {
      const ea = tested[a], eb = tested[b];
      const sa = suppressed(ea.record) ? 1 : 0, sb = suppressed(eb.record) ? 1 : 0;
      if (sa !== sb) { return sb - sa; }
      if (area(ea.rect) !== area(eb.rect)) { return area(eb.rect) - area(ea.rect); }
      return a - b;
    });
    const hitTestBudget = 150;
    const started = performance.now();
    for (let i = 0; i < order.length && (i < 64 || performance.now() - started <= hitTestBudget); i++) {
      const entry = tested[order[i]];
      entry.record.isPointerHitTarget = isPointerHitTarget(entry.el, entry.rect, null);
    }
  }
  function pushPseudoRecords(el, inShadowDOM, shadowHost) {
    for (const name of ['::before', '::after']) {
      const style = window.getComputedStyle(el, name);
      if (pseudoIsVisible(style)) { pushRecord(el, rectFor(el, name), inShadowDOM, shadowHost, name); }
    }
  }
  function pushChildren(parent, inShadow, shadowHost) {
    const children = parent.children;
    for (let i = children.length - 1; i >= 0; i--) {
      stack.push({ el: children[i], inShadow: inShadow, host: shadowHost || null });
    }
  }

  // An explicit stack instead of recursion: deep pages cannot exhaust the call depth, and open
  // shadow roots are walked like any other subtree.
  if (document.body) {
    pushPseudoRecords(document.body, false, null);
    pushChildren(document.body, false, null);
  }
  while (stack.length > 0) {
    const entry = stack.pop();
    const el = entry.el;
    if (visited.has(el)) { continue; }
    visited.add(el);
    pushChildren(el, entry.inShadow, entry.host);
    if (el.shadowRoot) { pushChildren(el.shadowRoot, true, el); }
    pushRecord(el, rectFor(el, null), entry.inShadow, entry.host, null);
    pushPseudoRecords(el, entry.inShadow, entry.host);
  }
  markHitTargets();
  return JSON.stringify(out);
}))js";
    // The returned reference names the static string, so it stays valid for the rest of the
    // program.
    return text;
}

} // namespace tarnwick::test
