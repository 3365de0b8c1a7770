// The profile record's stored form, as a database row holds it.
#include "fuzz/fuzz_target.h"
#include "platform/film_profile_record.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const auto record = morvanta::platform::FilmProfileRecord::from_msgpack({data, size});
        if (morvanta::platform::FilmProfileRecord::from_msgpack(record.to_msgpack()) != record) {
            morvanta::fuzz::fail("a stored record reads back as another");
        }
    } catch (const std::exception&) {
    }
    return 0;
}
