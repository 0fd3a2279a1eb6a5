#include "TarnwickCore/Text/Collation.h"

#include <unicode/ucol.h>
#include <unicode/usearch.h>
#include <unicode/uloc.h>

#include <memory>
#include <string>
#include <string_view>

namespace tarnwick {

namespace {

struct CollatorCloser {
    void operator()(UCollator* c) const { ucol_close(c); }
};

// Collators are not thread-safe for setting changes; one per thread keeps comparisons free.
UCollator* collator(UCollationStrength strength) {
    thread_local std::unique_ptr<UCollator, CollatorCloser> secondary;
    thread_local std::unique_ptr<UCollator, CollatorCloser> primary;
    auto& slot = strength == UCOL_PRIMARY ? primary : secondary;
    if (!slot) {
        UErrorCode status = U_ZERO_ERROR;
        // Under the C locale ICU reports en_US_POSIX, whose collation is plain code-point
        // order; the root collation is what a user there expects.
        std::string_view locale = uloc_getDefault();
        if (locale.starts_with("en_US_POSIX") || locale == "c") locale = "";
        UCollator* c = ucol_open(std::string(locale).c_str(), &status);
        if (U_FAILURE(status)) {
            status = U_ZERO_ERROR;
            c = ucol_open("", &status);
        }
        // String search does not support numeric collation; only comparisons use it.
        if (strength != UCOL_PRIMARY) ucol_setAttribute(c, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
        ucol_setStrength(c, strength);
        slot.reset(c);
    }
    return slot.get();
}

} // namespace

int Collation::localizedStandardCompare(std::u16string_view a, std::u16string_view b) {
    UCollationResult r = ucol_strcoll(collator(UCOL_SECONDARY), a.data(), static_cast<int32_t>(a.size()), b.data(),
                                      static_cast<int32_t>(b.size()));
    return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

bool Collation::localizedStandardContains(std::u16string_view haystack, std::u16string_view needle) {
    if (needle.empty()) return false;
    if (haystack.size() < 1) return false;
    UErrorCode status = U_ZERO_ERROR;
    UStringSearch* search = usearch_openFromCollator(needle.data(), static_cast<int32_t>(needle.size()), haystack.data(),
                                                     static_cast<int32_t>(haystack.size()), collator(UCOL_PRIMARY),
                                                     nullptr, &status);
    if (U_FAILURE(status)) return false;
    int32_t pos = usearch_first(search, &status);
    usearch_close(search);
    return U_SUCCESS(status) && pos != USEARCH_DONE;
}

} // namespace tarnwick
