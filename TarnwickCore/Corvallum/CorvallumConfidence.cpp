/*
 * Converts each confidence case to its name, and a name back to its case by searching every case.
 */
#include "TarnwickCore/Corvallum/CorvallumConfidence.h"

namespace tarnwick {

std::u16string_view rawValue(CorvallumConfidence confidence) {
    switch (confidence) {
    case CorvallumConfidence::editableSource: return u"editableSource";
    case CorvallumConfidence::editableAttribute: return u"editableAttribute";
    case CorvallumConfidence::container: return u"container";
    case CorvallumConfidence::renderedOnly: return u"renderedOnly";
    case CorvallumConfidence::generatedOrExternal: return u"generatedOrExternal";
    }
    // Reached only for a value outside the five enumerators, such as one cast from an int.
    return u"";
}

std::optional<CorvallumConfidence> corvallumConfidence(std::u16string_view raw) {
    // A name that matches no case exactly, including one differing only in letter case, yields
    // nullopt.
    for (auto c : allCorvallumConfidences) {
        if (rawValue(c) == raw) return c;
    }
    return std::nullopt;
}

} // namespace tarnwick
