// Writes the fuzz targets' seed corpora, the documents the tests read, into <out>/seeds/<target>,
// and the inputs that once broke a reader, too large or too binary to keep in the tree, into
// <out>/regressions/<target>. Usage: fuzz_seeds <out folder> <preset index folder>
#include "core/states/profile_list.h"
#include "core/states/state.h"
#include "platform/film_profile_record.h"
#include "platform/profile_storage.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace morvanta;
using platform::FilmProfileRecord;

fs::path g_out;

void write(const std::string& folder, const std::string& name, const std::string& bytes) {
    const fs::path dir = g_out / folder;
    fs::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary) << bytes;
}

void write(const std::string& folder, const std::string& name,
           const std::vector<std::uint8_t>& bytes) {
    write(folder, name, std::string(bytes.begin(), bytes.end()));
}

template <class T>
void write_record(const std::string& name, const T& record, const char* root) {
    write("seeds/state_json", name, record_to_json(record, root).value());
}

states::PatchState kind(const char* id) {
    states::PatchState patch;
    patch.id = id;
    patch.name = id;
    return patch;
}

State changed_state() {
    State state;
    state.enabled = false;
    state.input.camera.profile.id = "camera-x";
    state.film.iso_index = 1.5f;
    state.film.profile.local_path = "\\LUTs\\film\\x.mlut";
    state.print_options.print_media.profile.id = "paper-x";
    state.grain_options.amount.value = 44;
    state.film_damage.set_damage_type(kind("dust"));
    state.film_damage.set_damage_type(kind("hairs"));
    state.overscan.exposure = 0.75f;
    state.output.opacity.value = 70;
    return state;
}

void state_seeds() {
    write_record("default_state.json", State{}, "state");
    write_record("changed_state.json", changed_state(), "state");
    const State state = changed_state();
    write_record("input.json", state.input, "input");
    write_record("film.json", state.film, "film");
    write_record("print_options.json", state.print_options, "print_options");
    write_record("grain_options.json", state.grain_options, "grain_options");
    write_record("halation_options.json", state.halation_options, "halation_options");
    write_record("bloom_options.json", state.bloom_options, "bloom_options");
    write_record("vignette_options.json", state.vignette_options, "vignette_options");
    write_record("film_damage.json", state.film_damage, "film_damage");
    write_record("overscan.json", state.overscan, "overscan");
    write_record("gate_weave.json", state.gate_weave, "gate_weave");
    write_record("output.json", state.output, "output");
    write_record("export_options.json", state.export_options, "export_options");

    // A million damage kinds once took 261 MB before the read failed.
    std::string kinds = "{}";
    for (int i = 1; i < 1000000; ++i) {
        kinds += ",{}";
    }
    std::string huge = record_to_json(State{}, "state").value();
    const std::string list = "\"damage_types\": [";
    huge.replace(huge.find(list), list.size(), list + kinds);
    write("regressions/state_json", "million_damage_kinds.json", huge);

    // Read as 1.01412048e+31 once, through the parser's exact number path.
    std::string zero = record_to_json(changed_state(), "state").value();
    const std::string iso = "\"iso_index\": 1.5";
    zero.replace(zero.find(iso), iso.size(), "\"iso_index\": 0e-100");
    write("regressions/state_json", "zero_with_negative_exponent.json", zero);
}

void preset_list_seeds(const fs::path& index_folder) {
    for (const auto& entry : fs::recursive_directory_iterator(index_folder)) {
        if (entry.is_regular_file() && entry.path().extension() == ".json") {
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string text{std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>()};
            write("seeds/preset_lists",
                  entry.path().parent_path().filename().string() + "_" +
                      entry.path().filename().string(),
                  text);
        }
    }
    states::BloomProfileList bloom;
    bloom.default_id = "b";
    bloom.profiles.resize(2);
    bloom.profiles[0].id = "a";
    bloom.profiles[1].id = "b";
    write("seeds/preset_lists", "bloom_two.json", record_to_json(bloom, "film").value());

    // 3 MB of empty damage presets once took 867 MB before the first was refused.
    std::string empties = "{\"dirt\": {\"cereal_class_version\": 3, \"name\": \"damage\", "
                          "\"group_name\": \"dirt\", \"revision\": 1, \"default_id\": \"\", "
                          "\"profiles\": [{}";
    for (int i = 1; i < 1000000; ++i) {
        empties += ",{}";
    }
    write("regressions/preset_lists", "million_empty_presets.json", empties + "]}}");
}

FilmProfileRecord record(const std::string& id, bool every_field) {
    FilmProfileRecord r;
    r.id = id;
    r.author = "author";
    r.caption = "Caption " + id;
    r.maintainer = "maintainer";
    r.revision = 3;
    r.url = "https://profiles.invalid/" + id;
    r.file_size = 1000;
    r.datetime = 1700000000;
    r.is_published = true;
    if (every_field) {
        r.local_path = "\\LUTs\\film\\" + id + ".mlut";
        r.description = "d";
        r.tags = "colour negative";
        r.download_count = 7;
        r.ISO_index = 400;
        r.expand_mode = 1;
        r.expand_impact = 0.25f;
        r.color_type = 1;
        r.film_type = 2;
        r.exports_count = 3;
        r.exports_files = 4;
    }
    return r;
}

void profile_record_seeds() {
    const FilmProfileRecord full = record("portra-400", true);
    const FilmProfileRecord minimal = record("ektar-100", false);
    write("seeds/profile_record_json", "full.json", full.to_json().dump(2));
    nlohmann::json required = minimal.to_json();
    for (const char* optional : {"local_path", "exports", "tags", "description", "ISO_index"}) {
        required.erase(optional);
    }
    write("seeds/profile_record_json", "required.json", required.dump());
    write("seeds/profile_record_msgpack", "full.msgpack", full.to_msgpack());
    write("seeds/profile_record_msgpack", "minimal.msgpack", minimal.to_msgpack());

    // Nested 70,000 deep, a stored record once overflowed the decoder's stack.
    std::vector<std::uint8_t> deep(70000, 0x91);
    deep.push_back(0xc0);
    write("regressions/profile_record_msgpack", "deep_arrays.msgpack", deep);
    write("regressions/profile_record_json", "deep_arrays.json",
          std::string(100000, '[') + std::string(100000, ']'));
}

void profile_database_seeds() {
    const fs::path container = g_out / "database_work";
    fs::remove_all(container);
    fs::create_directories(container);
    {
        platform::film::ProfileStorage storage(container.string(), false);
        for (const FilmProfileRecord& r :
             {record("portra-400", true), record("ektar-100", false), record("gold-200", true)}) {
            if (storage.update(r, true).code) {
                std::fprintf(stderr, "fuzz_seeds: a profile row could not be written\n");
                std::exit(1);
            }
        }
    }
    std::ifstream in(container / platform::film::ProfileStorage::kFileName, std::ios::binary);
    write("seeds/profile_database", "three_profiles.db",
          std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
    fs::remove_all(container);

    // An endless recursive view in place of the table once ran until the disk was full.
    const fs::path view = g_out / "regressions/profile_database/recursive_view.db";
    fs::create_directories(view.parent_path());
    fs::remove(view);
    SQLite::Database db(view.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec(R"(CREATE VIEW "profiles" AS WITH RECURSIVE r(n) AS
        (SELECT 1 UNION ALL SELECT n + 1 FROM r)
        SELECT n AS "index", 'id' || n AS "id", n AS "hash", 1 AS "revision", 1 AS "is_actual",
        x'' AS "data", 2000 AS "db_version", 1 AS "is_published", 1 AS "is_video_enabled"
        FROM r)");
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: fuzz_seeds <out folder> <preset index folder>\n");
        return 2;
    }
    g_out = argv[1];
    state_seeds();
    preset_list_seeds(argv[2]);
    profile_record_seeds();
    profile_database_seeds();
    return 0;
}
