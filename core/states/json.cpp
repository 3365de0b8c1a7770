#include "core/states/json.h"

#include "core/states/log_sink.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>

namespace cereal {

namespace {

std::string number_text(double value) {
    std::ostringstream out;
    out.precision(std::numeric_limits<double>::max_digits10);
    out << value;
    return out.str();
}

void save_number(JSONOutputArchive& ar, double value) {
    if (!std::isfinite(value)) {
        // The name is already written: give it a value so the writer stays balanced while the
        // exception unwinds.
        ar.saveValue(nullptr);
        throw Exception("JSON cannot hold the number " + number_text(value));
    }
    ar.saveValue(value);
}

template <class T>
void load_narrow(JSONInputArchive& ar, T& value) {
    std::int64_t wide = 0;
    ar.loadValue(wide);
    if (!std::in_range<T>(wide)) {
        throw Exception("JSON number " + std::to_string(wide) + " is out of the member's range");
    }
    value = static_cast<T>(wide);
}

} // namespace

void CEREAL_SAVE_FUNCTION_NAME(JSONOutputArchive& ar, const float& value) {
    save_number(ar, value);
}

void CEREAL_SAVE_FUNCTION_NAME(JSONOutputArchive& ar, const double& value) {
    save_number(ar, value);
}

void CEREAL_LOAD_FUNCTION_NAME(JSONInputArchive& ar, float& value) {
    double wide = 0;
    ar.loadValue(wide);
    if (!std::isfinite(wide) || std::fabs(wide) > std::numeric_limits<float>::max()) {
        throw Exception("JSON number " + number_text(wide) + " is out of the range of a float");
    }
    value = static_cast<float>(wide);
}

void CEREAL_LOAD_FUNCTION_NAME(JSONInputArchive& ar, double& value) {
    double read = 0;
    ar.loadValue(read);
    if (!std::isfinite(read)) {
        throw Exception("JSON number " + number_text(read) + " is not finite");
    }
    value = read;
}

void CEREAL_LOAD_FUNCTION_NAME(JSONInputArchive& ar, signed char& value) {
    load_narrow(ar, value);
}

void CEREAL_LOAD_FUNCTION_NAME(JSONInputArchive& ar, unsigned char& value) {
    load_narrow(ar, value);
}

void CEREAL_LOAD_FUNCTION_NAME(JSONInputArchive& ar, short& value) {
    load_narrow(ar, value);
}

void CEREAL_LOAD_FUNCTION_NAME(JSONInputArchive& ar, unsigned short& value) {
    load_narrow(ar, value);
}

} // namespace cereal

namespace morvanta {

namespace detail {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Replaces text[start, end) by a zero of the same sign, padded with spaces so that every later
// offset stays where it was. A number token is at least as long as its zero.
void write_zero(std::string& text, std::size_t start, std::size_t end, bool negative) {
    const std::string_view zero = negative ? "-0.0" : "0.0";
    std::fill(text.begin() + static_cast<std::ptrdiff_t>(start),
              text.begin() + static_cast<std::ptrdiff_t>(end), ' ');
    text.replace(start, zero.size(), zero);
}

} // namespace

// The parser's exact number path reads a zero significand with a power of ten below 1e-22 as a
// huge number, refuses 0e400, and overflows its exponent arithmetic on a huge negative exponent
// with a long significand. All of these are zeros (the last one below the smallest double), so
// they are spelt plainly before the parser sees them.
std::string with_plain_zeros(std::string_view source) {
    std::string text(source);
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const char c = text[i];
        if (c == '"') {
            for (++i; i < n && text[i] != '"'; ++i) {
                if (text[i] == '\\') {
                    ++i;
                }
            }
            ++i;
            continue;
        }
        if (c != '-' && !is_digit(c)) {
            ++i;
            continue;
        }
        // -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
        const std::size_t start = i;
        const bool negative = c == '-';
        if (negative) {
            ++i;
        }
        const std::size_t integer = i;
        bool nonzero = false;
        if (i < n && text[i] == '0') {
            ++i;
        } else {
            for (; i < n && is_digit(text[i]); ++i) {
                nonzero = nonzero || text[i] != '0';
            }
        }
        if (i == integer) {
            continue; // a lone minus: the parser reports it
        }
        bool floating = false;
        if (i + 1 < n && text[i] == '.' && is_digit(text[i + 1])) {
            floating = true;
            for (++i; i < n && is_digit(text[i]); ++i) {
                nonzero = nonzero || text[i] != '0';
            }
        }
        bool tiny = false;
        if (i < n && (text[i] == 'e' || text[i] == 'E')) {
            std::size_t j = i + 1;
            const bool below = j < n && text[j] == '-';
            if (j < n && (text[j] == '-' || text[j] == '+')) {
                ++j;
            }
            if (j < n && is_digit(text[j])) {
                floating = true;
                std::size_t magnitude = 0;
                for (; j < n && is_digit(text[j]); ++j) {
                    magnitude = std::min<std::size_t>(magnitude * 10 + (text[j] - '0'), n + 1000);
                }
                i = j;
                // No significand of this length lifts the value back above the smallest double.
                tiny = below && magnitude > (i - start) + 400;
            }
        }
        if (floating && (!nonzero || tiny)) {
            write_zero(text, start, i, negative);
        }
    }
    return text;
}

namespace {

// The deepest nesting of arrays and objects in a well-formed text, counted no further than
// `limit + 1`. Brackets inside strings do not count; a broken text may count wrong, but the
// parse that follows refuses it anyway.
std::size_t nesting_depth(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '\\') {
                    ++i;
                }
            }
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            if (deepest > limit) {
                return deepest;
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

} // namespace

Error parse_json(std::string_view text, std::string& plain, rapidjson::Document& document,
                 ErrorCode code, bool object_root) {
    if (nesting_depth(text, kMaxJsonDepth) > kMaxJsonDepth) {
        return Error(code, "JSON document is nested deeper than " + std::to_string(kMaxJsonDepth) +
                               " levels");
    }
    plain = with_plain_zeros(text);
    document.Parse(plain.data(), plain.size());
    if (document.HasParseError()) {
        return Error(code, "JSON parse error at offset " +
                               std::to_string(document.GetErrorOffset()) + ": " +
                               rapidjson::GetParseError_En(document.GetParseError()));
    }
    if (object_root && !document.IsObject()) {
        return Error(code, "JSON document is not an object");
    }
    return {};
}

bool is_missing_member(const std::exception& e, const char* name) {
    return e.what() == "JSON Parsing failed - provided NVP (" + std::string(name) + ") not found";
}

void log_unknown_enumeration(const char* member, long long value) {
    log_line(LogLevel::info, "[States]",
             "Unknown value " + std::to_string(value) + " of \"" + std::string(member) +
                 "\" read; it falls back to its default");
}

} // namespace detail

namespace {

// cereal keeps the versions of the classes it met in one process-wide table, filled unguarded
// the first time an archive meets a class; renders write their records on several threads.
// Recursive: a record's serializer may write a document of its own. Never destroyed: stores
// save at exit, after the statics made later than it.
std::unique_lock<std::recursive_mutex> lockArchives() {
    static auto* const archives = new std::recursive_mutex;
    return std::unique_lock(*archives);
}

} // namespace

expected<std::string> write_json(const std::function<void(JsonOutputArchive&)>& write) {
    std::ostringstream out;
    try {
        {
            const auto lock = lockArchives();
            // The archive closes the root object when it goes.
            JsonOutputArchive archive(out);
            write(archive);
        }
        return out.str();
    } catch (const std::exception& e) {
        return unexpected(Error(ErrorCode::failed, e.what()));
    } catch (...) {
        return unexpected(Error(ErrorCode::failed, "unknown"));
    }
}

Error read_json(std::string_view text, const std::function<void(JsonInputArchive&)>& read,
                ErrorCode code) {
    try {
        // Parsed once here for a clear message: cereal's own parse reports a broken document
        // only as a failed internal check.
        std::string plain;
        rapidjson::Document document;
        if (Error refused = detail::parse_json(text, plain, document, code); refused.code) {
            return refused;
        }
        std::istringstream in{plain};
        const auto lock = lockArchives();
        JsonInputArchive archive(in);
        read(archive);
        return {};
    } catch (const std::exception& e) {
        return Error(code, e.what());
    } catch (...) {
        return Error(code, "unknown");
    }
}

} // namespace morvanta
