#include "core/states/json.h"

#include "core/states/log_sink.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <cmath>
#include <limits>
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

bool is_missing_member(const std::exception& e, const char* name) {
    return e.what() == "JSON Parsing failed - provided NVP (" + std::string(name) + ") not found";
}

void log_unknown_enumeration(const char* member, long long value) {
    log_line(LogLevel::info, "[States]",
             "Unknown value " + std::to_string(value) + " of \"" + std::string(member) +
                 "\" read; it falls back to its default");
}

} // namespace detail

expected<std::string> write_json(const std::function<void(JsonOutputArchive&)>& write) {
    std::ostringstream out;
    try {
        {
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
        rapidjson::Document document;
        document.Parse(text.data(), text.size());
        if (document.HasParseError()) {
            return Error(code, "JSON parse error at offset " +
                                   std::to_string(document.GetErrorOffset()) + ": " +
                                   rapidjson::GetParseError_En(document.GetParseError()));
        }
        if (!document.IsObject()) {
            return Error(code, "JSON document is not an object");
        }
        std::istringstream in{std::string(text)};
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
