// The one gate to cereal's JSON archive: every record, preset and settings file includes this
// header, never cereal's JSON archive directly, so that all of them share the same RapidJSON
// configuration and number checks. Reading and writing report failures as morvanta::Error.
#pragma once

#include "core/states/error.h"
#include "core/states/expected.h"

#if defined(CEREAL_ARCHIVES_JSON_HPP_) || defined(RAPIDJSON_RAPIDJSON_H_)
#error "Include core/states/json.h before cereal's JSON archive and RapidJSON"
#endif

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// A failed RapidJSON check (a wrong member type, a broken document) throws, so that a bad file
// becomes an Error instead of an abort. While an exception unwinds, the archive's destructor
// closes its open object; the checks stay silent then, because a second exception would
// terminate and the half-written text is discarded anyway.
#define RAPIDJSON_ASSERT_THROWS
#define RAPIDJSON_ASSERT(x)                                                                        \
    do {                                                                                           \
        if (!(x) && std::uncaught_exceptions() == 0) {                                             \
            throw ::cereal::RapidJSONException("rapidjson internal assertion failure: " #x);       \
        }                                                                                          \
    } while (false)
// Strict JSON in both directions: no NaN or Infinity literals, valid UTF-8 on reading; the
// parser iterates, so a deeply nested file cannot overflow the stack.
#define RAPIDJSON_WRITE_DEFAULT_FLAGS kWriteNoFlags
#define RAPIDJSON_PARSE_DEFAULT_FLAGS                                                              \
    kParseFullPrecisionFlag | kParseValidateEncodingFlag | kParseIterativeFlag

#include <cereal/archives/json.hpp>
#include <cereal/cereal.hpp>

namespace cereal {

// Numbers are checked where they meet the archive: a non-finite float cannot be written, and a
// number that does not fit its member's type cannot be read.
void CEREAL_SAVE_FUNCTION_NAME(JSONOutputArchive& ar, const float& value);
void CEREAL_SAVE_FUNCTION_NAME(JSONOutputArchive& ar, const double& value);
void CEREAL_LOAD_FUNCTION_NAME(JSONInputArchive& ar, float& value);
void CEREAL_LOAD_FUNCTION_NAME(JSONInputArchive& ar, double& value);
void CEREAL_LOAD_FUNCTION_NAME(JSONInputArchive& ar, signed char& value);
void CEREAL_LOAD_FUNCTION_NAME(JSONInputArchive& ar, unsigned char& value);
void CEREAL_LOAD_FUNCTION_NAME(JSONInputArchive& ar, short& value);
void CEREAL_LOAD_FUNCTION_NAME(JSONInputArchive& ar, unsigned short& value);

} // namespace cereal

namespace morvanta {

using JsonOutputArchive = cereal::JSONOutputArchive;
using JsonInputArchive = cereal::JSONInputArchive;

// Deeper than any record, preset or settings document the program writes, and far below what
// the stack holds: copying, comparing and writing a parsed document recurse once per level.
inline constexpr std::size_t kMaxJsonDepth = 64;

// Writes one document; `write` fills its root object. Any exception becomes code 400.
expected<std::string> write_json(const std::function<void(JsonOutputArchive&)>& write);

// Reads one document into whatever `read` targets. A parse error, a document nested deeper
// than kMaxJsonDepth, a missing member, a wrong type or a number out of range gives `code` with
// the parser's or the archive's text.
Error read_json(std::string_view text, const std::function<void(JsonInputArchive&)>& read,
                ErrorCode code = ErrorCode::failed);

// {"<name>": <record>}.
template <class T>
expected<std::string> record_to_json(const T& record, const char* name) {
    return write_json([&](JsonOutputArchive& ar) { ar(cereal::make_nvp(name, record)); });
}

// Reads {"<name>": ...} into a copy of `record` and assigns it only on success: a failed read
// leaves `record` as it was.
template <class T>
Error record_from_json(std::string_view text, const char* name, T& record,
                       ErrorCode code = ErrorCode::failed) {
    T copy = record;
    Error error = read_json(
        text, [&](JsonInputArchive& ar) { ar(cereal::make_nvp(name, copy)); }, code);
    if (!error.code) {
        record = copy;
    }
    return error;
}

// A member that the class version `since` added: written always (saving passes the current
// version), read only from documents of that version or later.
template <class Archive, class T>
void member_since(Archive& ar, std::uint32_t version, std::uint32_t since, const char* name,
                  T&& field) {
    if (version >= since) {
        ar(cereal::make_nvp(name, field));
    }
}

namespace detail {

template <class T>
struct BoundedSequence {
    std::vector<T>& items;
    std::size_t max_count;
    const char* name;

    template <class Archive>
    void load(Archive& ar) {
        cereal::size_type count = 0;
        ar(cereal::make_size_tag(count));
        if (count > max_count) {
            throw cereal::Exception("JSON array \"" + std::string(name) + "\" holds " +
                                    std::to_string(count) + " elements, more than " +
                                    std::to_string(max_count));
        }
        items.resize(static_cast<std::size_t>(count));
        for (T& item : items) {
            ar(item);
        }
    }
};

} // namespace detail

// Reads the array member `name` into `items` like cereal's own vector reader (resized to the
// array's length, then each element read in place), but refuses an array longer than
// `max_count` before anything is allocated for it: a short document must not make a huge list.
template <class Archive, class T>
void read_bounded(Archive& ar, const char* name, std::vector<T>& items, std::size_t max_count) {
    ar(cereal::make_nvp(name, detail::BoundedSequence<T>{items, max_count, name}));
}

namespace detail {
// `text` with every zero of an exotic spelling (0e-100, 0.000e400) written as 0.0 or -0.0, and
// padded so that offsets stay; every reader parses this instead of the raw text.
std::string with_plain_zeros(std::string_view text);
// The one parse of a document read from outside: `plain` receives the text with plain zeros,
// `document` its tree. A broken document, one nested deeper than kMaxJsonDepth (refused before
// anything is built) or, with `object_root`, one whose root is not an object gives `code`.
Error parse_json(std::string_view text, std::string& plain, rapidjson::Document& document,
                 ErrorCode code = ErrorCode::failed, bool object_root = true);
bool is_missing_member(const std::exception& e, const char* name);
void log_unknown_enumeration(const char* member, long long value);
} // namespace detail

// A stored enumeration value that no table knows: the member falls back to `fallback` and the
// rest of the document still reads, so one odd value never turns the user's work into defaults.
// The log names the member that fell back.
template <class T>
void fall_back_if_unknown(const char* member, T& field, T fallback, bool known) {
    if (!known) {
        detail::log_unknown_enumeration(member, static_cast<long long>(field));
        field = fallback;
    }
}

// Reads an optional scalar or text member: false, with `field` untouched, when the object has
// no member of that name; a present member of the wrong type still fails. Only for scalars and
// texts, whose reading fails before the archive moves when the member is absent.
template <class Archive, class T>
bool read_if_present(Archive& ar, const char* name, T& field) {
    static_assert(std::is_arithmetic_v<T> || std::is_same_v<T, std::string>,
                  "read_if_present reads scalars and texts only");
    try {
        ar(cereal::make_nvp(name, field));
        return true;
    } catch (const cereal::RapidJSONException&) {
        throw;
    } catch (const cereal::Exception& e) {
        if (detail::is_missing_member(e, name)) {
            return false;
        }
        throw;
    }
}

} // namespace morvanta
