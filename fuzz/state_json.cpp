// The state and each of its part records, read from one document under their own root names;
// whatever reads must write again and read back the same.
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::text_of(data, size);
    read_record<State>(text, "state");
    read_record<states::Input>(text, "input");
    read_record<states::FilmProfile>(text, "film");
    read_record<states::FilmCompression>(text, "film_compression");
    read_record<states::Expand>(text, "expand");
    read_record<states::Print>(text, "print_options");
    read_record<states::Grain>(text, "grain_options");
    read_record<states::Halation>(text, "halation_options");
    read_record<states::Bloom>(text, "bloom_options");
    read_record<states::Vignette>(text, "vignette_options");
    read_record<states::FilmDamage>(text, "film_damage");
    read_record<states::FilmBreath>(text, "film_breath");
    read_record<states::Overscan>(text, "overscan");
    read_record<states::GateWeave>(text, "gate_weave");
    read_record<states::Output>(text, "output");
    read_record<states::Export>(text, "export_options");
    return 0;
}
