// The profile record from the service's JSON, parsed as the client parses a reply: a record
// that reads survives its stored form.
#include "fuzz/fuzz_target.h"
#include "platform/film_profile_record.h"
#include "platform/msgpack.h"

#include <nlohmann/json.hpp>

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const nlohmann::json object =
        morvanta::platform::parse_json_text(morvanta::fuzz::text_of(data, size));
    if (object.is_discarded()) {
        return 0;
    }
    morvanta::platform::FilmProfileRecord record;
    try {
        record.from_json(object);
    } catch (const std::exception&) {
        return 0;
    }
    try {
        if (morvanta::platform::FilmProfileRecord::from_msgpack(record.to_msgpack()) != record) {
            morvanta::fuzz::fail("a stored record reads back as another");
        }
    } catch (const std::exception&) {
        morvanta::fuzz::fail("a stored record does not read back");
    }
    return 0;
}
