// The state and each of its part records, the reader chosen by the document's root name (the
// state's when there is none); whatever reads must write again and read back the same.
#include "core/states/state.h"
#include "fuzz/fuzz_target.h"

#include <string>

namespace {

using namespace morvanta;

template <class T>
void read_record(std::string_view text, const char* name) {
    T record;
    if (record_from_json(text, name, record).code) {
        return;
    }
    const auto written = record_to_json(record, name);
    if (!written) {
        fuzz::fail("a record that was read cannot be written");
    }
    T again;
    if (record_from_json(*written, name, again).code) {
        fuzz::fail("a written record does not read back");
    }
    const auto rewritten = record_to_json(again, name);
    if (!rewritten || *rewritten != *written) {
        fuzz::fail("a record read back writes differently");
    }
}

// The first member's name, or "" when the text does not begin like an object with one.
std::string_view root_name(std::string_view text) {
    std::size_t at = text.find_first_not_of(" \t\r\n");
    if (at == std::string_view::npos || text[at] != '{') {
        return {};
    }
    at = text.find_first_not_of(" \t\r\n", at + 1);
    if (at == std::string_view::npos || text[at] != '"') {
        return {};
    }
    const std::size_t end = text.find('"', at + 1);
    return end == std::string_view::npos ? std::string_view() : text.substr(at + 1, end - at - 1);
}

struct Reader {
    const char* name;
    void (*read)(std::string_view, const char*);
};

constexpr Reader kReaders[] = {
    {"state", &read_record<State>},
    {"input", &read_record<states::Input>},
    {"film", &read_record<states::FilmProfile>},
    {"film_compression", &read_record<states::FilmCompression>},
    {"expand", &read_record<states::Expand>},
    {"print_options", &read_record<states::Print>},
    {"grain_options", &read_record<states::Grain>},
    {"halation_options", &read_record<states::Halation>},
    {"bloom_options", &read_record<states::Bloom>},
    {"vignette_options", &read_record<states::Vignette>},
    {"film_damage", &read_record<states::FilmDamage>},
    {"film_breath", &read_record<states::FilmBreath>},
    {"overscan", &read_record<states::Overscan>},
    {"gate_weave", &read_record<states::GateWeave>},
    {"output", &read_record<states::Output>},
    {"export_options", &read_record<states::Export>},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::text_of(data, size);
    const std::string_view root = root_name(text);
    for (const Reader& reader : kReaders) {
        if (root == reader.name) {
            reader.read(text, reader.name);
            return 0;
        }
    }
    read_record<State>(text, "state");
    return 0;
}
