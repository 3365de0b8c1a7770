/*
 * Parses MessagePack bytes and JSON text into a json tree, with limits on nesting and on claimed
 * container sizes. Both entry points run the library's SAX parser into BoundedSax, which hands its
 * events to the library's tree builder but checks the start of each object or array first. A
 * refused start returns false, which stops the parser. decode_msgpack reports failure by throwing,
 * parse_json_text by a discarded value.
 */
#include "platform/msgpack.h"

#include "core/states/json.h"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

namespace morvanta::platform {

namespace {

using nlohmann::json;

// The library's own tree builder behind a guard on depth and on container lengths: every
// element takes at least one byte, so a longer count is a lie (JSON text gives no counts).
class BoundedSax {
public:
    BoundedSax(json& result, std::size_t size, std::size_t max_depth, const char* format)
        : m_builder(result)
        , m_size(size)
        , m_maxDepth(max_depth)
        , m_format(format) {}

    bool null() { return m_builder.null(); }
    bool boolean(bool value) { return m_builder.boolean(value); }
    bool number_integer(json::number_integer_t value) { return m_builder.number_integer(value); }
    bool number_unsigned(json::number_unsigned_t value) { return m_builder.number_unsigned(value); }
    bool number_float(json::number_float_t value, const json::string_t& text) {
        return m_builder.number_float(value, text);
    }
    bool string(json::string_t& value) { return m_builder.string(value); }
    bool binary(json::binary_t& value) { return m_builder.binary(value); }
    bool start_object(std::size_t count) { return enter(count) && m_builder.start_object(count); }
    bool key(json::string_t& value) { return m_builder.key(value); }
    bool end_object() {
        --m_depth;
        return m_builder.end_object();
    }
    bool start_array(std::size_t count) { return enter(count) && m_builder.start_array(count); }
    bool end_array() {
        --m_depth;
        return m_builder.end_array();
    }
    bool parse_error(std::size_t position, const std::string& token,
                     const nlohmann::detail::exception& e) {
        return m_builder.parse_error(position, token, e);
    }

    const std::string& refusal() const { return m_refusal; }

private:
    // The outermost container is level 1: with a limit of 64, the 64th nested one passes and the
    // 65th is refused. The matching end event takes the level off again.
    bool enter(std::size_t count) {
        if (++m_depth > m_maxDepth) {
            m_refusal = std::string(m_format) + " nested deeper than " + std::to_string(m_maxDepth);
            return false;
        }
        // The largest std::size_t marks an unknown length, so only known counts are compared, and
        // with the whole input's size: 10 bytes that announce 1000 elements stop here.
        if (count != static_cast<std::size_t>(-1) && count > m_size) {
            m_refusal = std::string(m_format) + " container of " + std::to_string(count) +
                        " elements in " + std::to_string(m_size) + " bytes";
            return false;
        }
        return true;
    }

    nlohmann::detail::json_sax_dom_parser<json> m_builder;
    std::size_t m_size;
    std::size_t m_maxDepth;
    const char* m_format;
    std::size_t m_depth = 0;
    std::string m_refusal;
};

} // namespace

nlohmann::json decode_msgpack(std::span<const std::uint8_t> bytes) {
    json result;
    BoundedSax sax(result, bytes.size(), kMaxMsgpackDepth, "MessagePack");
    // Damaged or trailing bytes throw from inside this call, because the builder keeps its default
    // of throwing; false comes from a refusal by the guard.
    if (!json::sax_parse(bytes.begin(), bytes.end(), &sax, json::input_format_t::msgpack, true)) {
        throw std::invalid_argument(sax.refusal().empty() ? "MessagePack does not decode"
                                                          : sax.refusal());
    }
    return result;
}

nlohmann::json parse_json_text(std::string_view text) {
    json result;
    BoundedSax sax(result, text.size(), kMaxJsonDepth, "JSON");
    try {
        // A syntax error arrives as an exception and a refusal as false; both end at the discarded
        // value, so a partly built tree is not handed out.
        if (json::sax_parse(text.begin(), text.end(), &sax, json::input_format_t::json, true)) {
            return result;
        }
    } catch (const json::exception&) {
    }
    return json(json::value_t::discarded);
}

} // namespace morvanta::platform
