/*
 * Turns a directive into one self-contained script: `payload` writes the hidden candidates, then
 * the highlighted one, as a JSON object with a `candidates` array, and `script` places that object
 * between `head` and `tail` so the page reads it as the literal value of `payload`. Any exception
 * while building the JSON turns the whole directive into `fallbackPayload`, so the page then only
 * undoes earlier effects. The embedded script finds each element again by scoring every element of
 * the record's tag against the recorded id, classes, box and text.
 */
#include "TarnwickCore/Corvallum/CorvallumPreviewEffectScript.h"

#include "TarnwickCore/Text/UTF8.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace tarnwick {

namespace {

// Opens an arrow function that runs at once; the JSON is spliced in right after `payload = `, and
// the `;` that begins `tail` ends that statement.
const char* const head = "(() => {\n  const payload = ";

// Scoring, worked: a same-tag element scores 1 plus up to 60 for its box. With dx 10, dy 5 and
// equal size that is 60 - 15 = 45, so 46 in all. Two matching classes add 16, making 62. A
// matching id adds 120 and a wrong one takes 30; text containing the snippet adds 20. A different
// tag scores -1 and is never chosen. Earlier effects are undone first, so repeated runs never
// stack.
const char* const tail = R"js(;
  const marker = 'data-tarnwick-corvallum-preview-effect';
  const pseudoStyleID = 'tarnwick-corvallum-pseudo-preview-effects';

  function restoreExistingEffects() {
    const style = document.getElementById(pseudoStyleID);
    if (style) { style.remove(); }
    for (const element of Array.from(document.querySelectorAll('[' + marker + ']'))) {
      const original = element.__tarnwickCorvallumOriginalStyle;
      // Inline style changes reach the attribute lazily; bring it up to date first, or a later
      // read would write the emptied inline style back as an empty attribute.
      element.getAttribute('style');
      if (original === null || original === undefined) {
        element.removeAttribute('style');
      } else {
        element.setAttribute('style', original);
      }
      delete element.__tarnwickCorvallumOriginalStyle;
      element.removeAttribute(marker);
    }
  }
  function normalize(value) {
    return String(value || '').replace(/\s+/g, ' ').trim().toLowerCase();
  }
  function rectScore(element, record) {
    const box = element.getBoundingClientRect();
    const rect = record.rect || {};
    const dx = Math.abs(box.left + (window.scrollX || 0) - rect.x);
    const dy = Math.abs(box.top + (window.scrollY || 0) - rect.y);
    const dw = Math.abs(box.width - rect.width);
    const dh = Math.abs(box.height - rect.height);
    return Math.max(0, 60 - dx - dy - 0.25 * dw - 0.25 * dh);
  }
  // Everything but the text bonus; -1 for no element or another tag.
  function scoreWithoutText(element, record) {
    if (!element || !record || element.tagName.toLowerCase() !== record.tagName) { return -1; }
    let total = 1 + rectScore(element, record);
    if (record.elementID) { total += element.id === record.elementID ? 120 : -30; }
    for (const name of (record.classList || [])) {
      if (element.classList.contains(name)) { total += 8; }
    }
    return total;
  }
  function textBonus(element, snippet) {
    return snippet && normalize(element.textContent).includes(snippet) ? 20 : 0;
  }
  function score(element, record) {
    const total = scoreWithoutText(element, record);
    return total < 0 ? total : total + textBonus(element, normalize(record.textSnippet));
  }
  function findElement(record) {
    if (record.elementID) {
      const byID = document.getElementById(record.elementID);
      if (score(byID, record) >= 0) { return byID; }
    }
    const snippet = normalize(record.textSnippet);
    let best = null;
    let bestScore = -1;
    for (const element of document.querySelectorAll(record.tagName)) {
      let value = scoreWithoutText(element, record);
      // The text is read only where its bonus could still make this element the best.
      if (snippet && value + 20 > bestScore) { value += textBonus(element, snippet); }
      if (value > bestScore) {
        best = element;
        bestScore = value;
      }
    }
    return best && bestScore >= 0 ? best : null;
  }
  function cssIdent(value) {
    if (window.CSS && typeof window.CSS.escape === 'function') { return window.CSS.escape(value); }
    return String(value || '').replace(/[^A-Za-z0-9_-]/g, function(character) { return '\\' + character; });
  }
  function buildPseudoSelector(record) {
    let selector = record.tagName || '*';
    if (record.elementID) {
      selector = '#' + cssIdent(record.elementID);
    } else if (record.classList && record.classList.length > 0) {
      selector += '.' + record.classList.map(cssIdent).join('.');
    }
    return selector + record.pseudoElement;
  }
  function pseudoRule(record, mode) {
    if (mode === 'hidden') {
      return buildPseudoSelector(record) + ' { content: none !important; visibility: hidden !important; opacity: 0 !important; pointer-events: none !important; }';
    }
    if (mode === 'highlighted') {
      return buildPseudoSelector(record) + ' { outline: 3px solid #0A84FF !important; outline-offset: 3px !important; box-shadow: 0 0 0 5px rgba(10, 132, 255, 0.22) !important; }';
    }
    return null;
  }
  function applyPseudoEffect(record, mode) {
    const rule = pseudoRule(record, mode);
    if (!rule) { return; }
    let style = document.getElementById(pseudoStyleID);
    if (!style) {
      style = document.createElement('style');
      style.id = pseudoStyleID;
      document.head.appendChild(style);
    }
    style.appendChild(document.createTextNode(rule + '\n'));
  }
  function applyEffect(element, mode) {
    if (!element) { return; }
    if (element.__tarnwickCorvallumOriginalStyle === undefined) {
      element.__tarnwickCorvallumOriginalStyle = element.getAttribute('style');
    }
    element.setAttribute(marker, mode);
    if (mode === 'hidden') {
      element.style.visibility = 'hidden';
      element.style.pointerEvents = 'none';
    } else if (mode === 'highlighted') {
      element.style.outline = '3px solid #0A84FF';
      element.style.outlineOffset = '3px';
      element.style.boxShadow = '0 0 0 5px rgba(10, 132, 255, 0.22)';
    }
  }

  restoreExistingEffects();
  for (const entry of (payload.candidates || [])) {
    // Each candidate on its own: one whose tag is no valid selector must not end the run and
    // leave the page showing half of the directive.
    try {
      const record = entry.record || {};
      if (record.pseudoElement) {
        applyPseudoEffect(record, entry.mode);
      } else {
        applyEffect(findElement(record), entry.mode);
      }
    } catch (error) {
    }
  }
})();)js";

// Rejects NaN and infinities up front, because a rect that cannot be written as a JSON number must
// abandon the whole payload rather than reach the page's arithmetic.
nlohmann::json recordJSON(const CorvallumDOMRecord& dom) {
    for (double value : {dom.rect.x, dom.rect.y, dom.rect.width, dom.rect.height})
        if (!std::isfinite(value)) throw std::domain_error("a rect value is not finite");
    nlohmann::json record = {
        {"tagName", UTF8::encode(dom.tagName)},
        {"rect", {{"x", dom.rect.x}, {"y", dom.rect.y}, {"width", dom.rect.width}, {"height", dom.rect.height}}},
        {"classList", nlohmann::json::array()},
    };
    // `classList` is always present, even as an empty array, so the script can iterate it without
    // a check.
    for (const auto& name : dom.classList) record["classList"].push_back(UTF8::encode(name));
    // Absent optionals are left out of the object entirely; in the script they read as undefined,
    // which skips the id lookup, the text bonus and the pseudo-element branch.
    if (dom.textSnippet) record["textSnippet"] = UTF8::encode(*dom.textSnippet);
    if (dom.elementID) record["elementID"] = UTF8::encode(*dom.elementID);
    if (dom.pseudoElement) record["pseudoElement"] = UTF8::encode(*dom.pseudoElement);
    return record;
}

nlohmann::json candidateJSON(const CorvallumCandidate& candidate, const char* mode) {
    // Dereferences `dom` unconditionally: every candidate in a directive is expected to carry a
    // DOM record.
    return {{"id", candidate.id.uuidString()}, {"mode", mode}, {"record", recordJSON(*candidate.dom)}};
}

} // namespace

std::string CorvallumPreviewEffectScript::payload(const CorvallumPreviewDirective& directive) {
    try {
        auto candidates = nlohmann::json::array();
        // Hidden entries keep the directive's order. The highlighted one comes last, so its effect
        // is applied after any hide of the same element.
        for (const auto& candidate : directive.hiddenCandidates) candidates.push_back(candidateJSON(candidate, "hidden"));
        if (directive.highlightedCandidate)
            candidates.push_back(candidateJSON(*directive.highlightedCandidate, "highlighted"));
        // `dump` with its defaults throws on strings that are not valid UTF-8. That exception,
        // like the non-finite rect one, lands in the handler below.
        return nlohmann::json{{"candidates", std::move(candidates)}}.dump();
    } catch (const std::exception&) {
        return fallbackPayload;
    }
}

std::string CorvallumPreviewEffectScript::script(const CorvallumPreviewDirective& directive) {
    // The payload is compact JSON, which the script reads as an object literal expression.
    return head + payload(directive) + tail;
}

} // namespace tarnwick
