/*
 * Builds a document that takes from a damaged file the values that read, and from the record the
 * rest. salvage_json parses the file and has the record written under the file's root name, then
 * merge pairs up their members as candidates. All the file's values are tried together first; only
 * if that fails is each tried alone. The caller's try_read decides what reads.
 */
#include "core/states/json_salvage.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstring>

namespace morvanta::detail {

namespace {

constexpr const char* kVersionKey = "cereal_class_version";

// One non-object member whose slot can be switched between the two sources. The slot pointers stay
// valid because merged gains and loses no members after it is copied from fallback.
struct Candidate {
    rapidjson::Value* slot;           // in the merged document
    const rapidjson::Value* file;     // the file's value
    const rapidjson::Value* fallback; // the record's own value
    std::string path;
};

// Lays the file's values over the record's: objects member by member, the rest whole. Class
// versions come from the file, so an older file is read as the version it is.
void merge(rapidjson::Value& merged, const rapidjson::Value& file, const rapidjson::Value& fallback,
           const std::string& path, rapidjson::Document::AllocatorType& allocator,
           std::vector<Candidate>& candidates, std::vector<std::string>& kept) {
    for (auto member = merged.MemberBegin(); member != merged.MemberEnd(); ++member) {
        const char* name = member->name.GetString();
        const std::string here = path.empty() ? name : path + "/" + name;
        const auto found = file.FindMember(name);
        // merged starts as a copy of fallback, so the name exists there too and own needs no
        // check.
        const auto own = fallback.FindMember(name);
        if (found == file.MemberEnd()) {
            continue; // absent from an older version, or lost: the read that failed said which
        }
        if (std::strcmp(name, kVersionKey) == 0) {
            // A version that is not an unsigned integer leaves the record's own version in place.
            if (found->value.IsUint()) {
                member->value.CopyFrom(found->value, allocator);
            }
        } else if (member->value.IsObject()) {
            if (found->value.IsObject()) {
                merge(member->value, found->value, own->value, here, allocator, candidates, kept);
            } else {
                kept.push_back(here);
            }
        } else {
            candidates.push_back({&member->value, &found->value, &own->value, here});
        }
    }
}

std::string textOf(const rapidjson::Document& document) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    document.Accept(writer);
    return {buffer.GetString(), buffer.GetSize()};
}

} // namespace

expected<SalvagedText> salvage_json(std::string_view text,
                                    const std::function<std::string(const std::string&)>& defaults,
                                    const std::function<Error(std::string_view)>& try_read) {
    std::string plain;
    rapidjson::Document file;
    // parse_json comes first because the member calls need an object root. Only the first root
    // member is used.
    if (parse_json(text, plain, file).code || file.MemberCount() == 0 ||
        !file.MemberBegin()->value.IsObject()) {
        return unexpected(Error(ErrorCode::failed, "no record to read"));
    }
    const std::string root = file.MemberBegin()->name.GetString();
    const std::string own = defaults(root);
    rapidjson::Document fallback;
    fallback.Parse(own.data(), own.size());
    // An empty text from defaults fails to parse, so a record that could not be written ends here.
    if (fallback.HasParseError() || !fallback.IsObject()) {
        return unexpected(Error(ErrorCode::failed, "the record cannot be written"));
    }
    rapidjson::Document merged;
    merged.CopyFrom(fallback, merged.GetAllocator());
    auto& allocator = merged.GetAllocator();

    SalvagedText result;
    std::vector<Candidate> candidates;
    merge(merged.MemberBegin()->value, file.MemberBegin()->value, fallback.MemberBegin()->value, "",
          allocator, candidates, result.kept);

    const auto take = [&](const Candidate& candidate, bool fromFile) {
        candidate.slot->CopyFrom(fromFile ? *candidate.file : *candidate.fallback, allocator);
    };
    for (const auto& candidate : candidates) {
        take(candidate, true);
    }
    if (try_read(textOf(merged)).code) {
        // Each of the file's values on its own over the record's, to find the ones that fail.
        for (const auto& candidate : candidates) {
            take(candidate, false);
        }
        std::vector<bool> good(candidates.size(), false);
        // Each trial differs from the record's values by one candidate. With numeric members a = 1
        // and b = 2 in the record, and a = 5 and b = "x" in the file, a passes and b fails: the
        // result holds a = 5, b = 2, and kept lists b.
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            take(candidates[i], true);
            good[i] = !try_read(textOf(merged)).code;
            take(candidates[i], false);
        }
        // Values that passed alone are combined without another try here; salvage_record_from_json
        // reads the combined text again before it assigns the record.
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            if (good[i]) {
                take(candidates[i], true);
            } else {
                result.kept.push_back(candidates[i].path);
            }
        }
    }
    result.text = textOf(merged);
    return result;
}

} // namespace morvanta::detail
