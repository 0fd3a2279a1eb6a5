#pragma once
#include "TarnwickCore/Corvallum/CorvallumDOMRecord.h"

#include <memory>
#include <utility>

namespace tarnwick {

// A record that never changes, held by all the candidates made for it: a fence over tens of
// thousands of elements spent most of its mapping copying each record into each candidate.
// Compares by the record it holds.
class CorvallumSharedRecord {
public:
    // Holds a record of its own.
    CorvallumSharedRecord(CorvallumDOMRecord record)
        : record_(std::make_shared<const CorvallumDOMRecord>(std::move(record))) {}
    // Shares `record`, which must not be null.
    explicit CorvallumSharedRecord(std::shared_ptr<const CorvallumDOMRecord> record) : record_(std::move(record)) {}

    const CorvallumDOMRecord& operator*() const { return *record_; }
    const CorvallumDOMRecord* operator->() const { return record_.get(); }

    friend bool operator==(const CorvallumSharedRecord& a, const CorvallumSharedRecord& b) { return *a.record_ == *b.record_; }
    friend bool operator==(const CorvallumSharedRecord& a, const CorvallumDOMRecord& b) { return *a.record_ == b; }

private:
    std::shared_ptr<const CorvallumDOMRecord> record_;
};

} // namespace tarnwick
