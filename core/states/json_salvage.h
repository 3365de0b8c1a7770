// Reading a settings or preset document that is partly damaged: a member that is missing, of the
// wrong type or out of range keeps the value the record held, and every other member is read, so
// one bad key never costs the rest of the file.
#pragma once

#include "core/states/json.h"

#include <string>
#include <string_view>
#include <vector>

namespace morvanta {

struct SalvageResult {
    // Empty when the document was read whole; else why the whole read failed.
    Error error;
    // Paths ("system/undo enabled") of the members that kept their value; empty when the
    // document could not be used at all (not JSON, no record), which leaves the record as it was.
    std::vector<std::string> kept;
    // The document could be used at least in part.
    bool read = false;
};

namespace detail {

// The document whose members each read on their own, built from `text` over `defaults` (the
// record as it is, written under the same root name); `try_read` tells whether a document reads.
struct SalvagedText {
    std::string text;
    std::vector<std::string> kept;
};
expected<SalvagedText> salvage_json(std::string_view text,
                                    const std::function<std::string(const std::string&)>& defaults,
                                    const std::function<Error(std::string_view)>& try_read);

} // namespace detail

// Reads {"<any name>": <record>} into `record` member by member (see above).
template <class T>
SalvageResult salvage_record_from_json(std::string_view text, T& record,
                                       ErrorCode code = ErrorCode::failed) {
    const auto reader = [code](T& target) {
        return [&target, code](std::string_view document) {
            return read_json(
                document, [&](JsonInputArchive& ar) { ar(target); }, code);
        };
    };
    SalvageResult result;
    T whole = record;
    result.error = reader(whole)(text);
    if (!result.error.code) {
        record = std::move(whole);
        result.read = true;
        return result;
    }
    const auto defaults = [&record](const std::string& root) {
        auto written = record_to_json(record, root.c_str());
        return written ? *written : std::string();
    };
    const auto salvaged = detail::salvage_json(text, defaults, [&](std::string_view document) {
        T trial = record;
        return reader(trial)(document);
    });
    if (!salvaged) {
        return result;
    }
    T partial = record;
    if (reader(partial)(salvaged->text).code) {
        return result;
    }
    record = std::move(partial);
    result.kept = salvaged->kept;
    result.read = true;
    return result;
}

} // namespace morvanta
