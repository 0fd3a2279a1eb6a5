#include "TarnwickCore/Corvallum/CorvallumAnswerReader.h"

#include "TarnwickCore/Corvallum/CorvallumJS.h"

#include <algorithm>
#include <iterator>
#include <thread>

namespace tarnwick {

namespace {

// Where one record ends and the next begins, as the collector writes them: a quote outside a
// string is never escaped, so this text cannot stand inside one. Anywhere else (a list of
// objects inside a record) the span before it does not close, and the whole text is read instead.
constexpr std::string_view between = "},{\"tagName\":";

} // namespace

void CorvallumAnswerReader::add(std::string_view piece) {
    pending_ += piece;
    if (pending_.size() < spanLength_) return;
    // Only the text not searched yet: a long answer arrives in many pieces.
    size_t at = std::string::npos;
    for (size_t found = pending_.find(between, searched_); found != std::string::npos; found = pending_.find(between, found + 1))
        at = found;
    searched_ = pending_.size() - std::min(pending_.size(), between.size() - 1);
    if (at == std::string::npos || at + 1 < spanLength_) return;
    // Each span is read as a list of its own: the comma after it and the brackets around it are
    // the only text that differs from the answer's.
    std::string span;
    span.reserve(at + 3);
    if (spanned_) span += '[';
    span.append(pending_, 0, at + 1);
    span += ']';
    pending_.erase(0, at + 2);
    searched_ = 0;
    spanned_ = true;
    std::promise<Outcome> promise;
    spans_.push_back(promise.get_future());
    // Detached: an answer dropped halfway leaves its spans to finish on their own.
    std::thread([span = std::move(span), promise = std::move(promise)]() mutable {
        promise.set_value(CorvallumJS::decode(std::string_view(span)));
    }).detach();
}

CorvallumAnswerReader::Outcome CorvallumAnswerReader::finish(std::string_view wholeText) {
    if (!spanned_) return CorvallumJS::decode(wholeText);
    pending_.insert(pending_.begin(), '[');
    Outcome last = CorvallumJS::decode(std::string_view(pending_));
    std::vector<Outcome> spans;
    spans.reserve(spans_.size() + 1);
    for (auto& span : spans_) spans.push_back(span.get());
    spans.push_back(std::move(last));
    // A span that fails says nothing of where the whole text fails: that text tells.
    size_t count = 0;
    for (const auto& span : spans) {
        if (!span) return CorvallumJS::decode(wholeText);
        count += span->size();
    }
    std::vector<CorvallumDOMRecord> records;
    records.reserve(count);
    for (auto& span : spans) std::move(span->begin(), span->end(), std::back_inserter(records));
    return records;
}

} // namespace tarnwick
