#include "presets/preset_impl.h"

#include "app/atomic_write.h"
#include "app/logger.h"
#include "core/states/json_salvage.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace morvanta::impl {

namespace {

// Reads only the header of the file's body.
struct HeaderOf {
    PresetImpl& target;

    template <class Archive>
    void load(Archive& ar, std::uint32_t version) {
        target.load_header(ar, version);
    }
};

// The body's "state" as a document of its own: the state's records carry their own class
// versions, so it reads the same there.
std::string stateDocument(std::string_view text) {
    std::string plain;
    rapidjson::Document document;
    if (detail::parse_json(text, plain, document, ErrorCode::read_only, false).code) {
        return {};
    }
    const rapidjson::Value* body = nullptr;
    if (document.IsObject() && document.MemberCount() > 0) {
        body = &document.MemberBegin()->value;
    } else if (document.IsArray() && !document.Empty()) {
        body = &document[0];
    }
    if (!body || !body->IsObject() || !body->HasMember("state")) {
        return {};
    }
    rapidjson::Document state;
    state.SetObject();
    rapidjson::Value copy((*body)["state"], state.GetAllocator());
    state.AddMember("state", copy, state.GetAllocator());
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    state.Accept(writer);
    return {buffer.GetString(), buffer.GetSize()};
}

// A document whose top level is an array holds the body as its first element: it becomes the
// body's member, so that it reads as the object form does. Any other text stays as it is. The
// element is cut from the text, not written again, so that no depth of nesting is recursed into.
std::string firstElementAsMember(std::string text) {
    const std::size_t open = text.find_first_not_of(" \t\r\n");
    if (open == std::string::npos || text[open] != '[') {
        return text;
    }
    const std::string plain = detail::with_plain_zeros(text);
    rapidjson::Document document;
    document.Parse(plain.data(), plain.size());
    if (document.HasParseError() || !document.IsArray() || document.Empty() ||
        !document[0].IsObject()) {
        return text;
    }
    // A valid document: brackets pair up outside strings.
    const std::size_t first = text.find('{', open);
    std::size_t depth = 0;
    for (std::size_t i = first; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '\\') {
                    ++i;
                }
            }
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if ((c == '}' || c == ']') && --depth == 0) {
            return "{\"preset\": " + text.substr(first, i + 1 - first) + "}";
        }
    }
    return text;
}

} // namespace

void PresetImpl::set_header(const PresetHeader& header) {
    caption = header.caption;
    creator = header.creator;
    time = header.time;
    image = header.image;
    film.caption = header.film_caption;
    print.caption = header.print_caption;
}

PresetHeader PresetImpl::header() const {
    return {caption, creator, time, image, film.caption, print.caption};
}

std::shared_ptr<PresetImpl> make_preset_impl() {
    return std::make_shared<PresetImpl>();
}

expected<std::shared_ptr<PresetImpl>> read_preset_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return unexpected(
            Error(ErrorCode::failed,
                  format_error_text("Preset file %s could not be opened", path.c_str())));
    }
    const std::string text = firstElementAsMember(
        {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
    auto preset = make_preset_impl();
    // The first member of the document, whatever its name.
    const Error whole = read_json(
        text, [&](JsonInputArchive& ar) { ar(*preset); }, ErrorCode::read_only);
    if (!whole.code) {
        return preset;
    }
    // The header must read; a state member that does not loses only itself.
    preset = make_preset_impl();
    HeaderOf header{*preset};
    if (const Error error = read_json(
            text, [&](JsonInputArchive& ar) { ar(header); }, ErrorCode::read_only);
        error.code) {
        return unexpected(error);
    }
    const std::string state = stateDocument(text);
    const SalvageResult salvaged = salvage_record_from_json(state, preset->get_state());
    if (!salvaged.read) {
        return unexpected(Error(ErrorCode::read_only, whole.text));
    }
    Logger::instance().log("WARNING", "[Preset Mgr]", "Preset read in part:", path,
                           whole.message());
    for (const std::string& member : salvaged.kept) {
        Logger::instance().log("WARNING", "[Preset Mgr]", "Default kept for:", member);
    }
    return preset;
}

Error write_preset_file(const std::shared_ptr<PresetImpl>& preset, const std::string& path) {
    const auto text = record_to_json(*preset, "preset");
    if (!text) {
        return text.error();
    }
    // A missing folder is an error, not something to make: the caller chose the place.
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    std::error_code ignored;
    if ((!parent.empty() && !std::filesystem::is_directory(parent, ignored)) ||
        !atomicWriteText(path, *text)) {
        return Error(ErrorCode::failed,
                     format_error_text("Preset file %s could not be created", path.c_str()));
    }
    return {};
}

} // namespace morvanta::impl
