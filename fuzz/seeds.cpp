// Writes the fuzz targets' seed corpora, the documents the tests read, into <out>/seeds/<target>,
// and the inputs that once broke a reader, too large or too binary to keep in the tree, into
// <out>/regressions/<target>. Usage: fuzz_seeds <out folder> <preset index folder>
#include "app/settings_records.h"
#include "core/states/profile_list.h"
#include "core/states/state.h"
#include "core/states/state_records.h"
#include "platform/film_profile_record.h"
#include "platform/profile_storage.h"
#include "presets/preset_impl.h"
#include "tools/profile_packages/bundle_writer.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace morvanta;
using platform::FilmProfileRecord;

// Builds sample inputs in memory from the program's own records, OpenCV images and bundle writer,
// then saves them below one output root. Most inputs start as a valid document; the regressions
// are often made by editing that document's text or bytes, so the edits depend on how the
// serializers and encoders lay out their output. Most files go through write(), while the SQLite
// view and the bundles are created straight at their paths. The seed functions share only this
// root, which main must set before calling the first of them; after that their order is free.
fs::path g_out;

void write(const std::string& folder, const std::string& name, const std::string& bytes) {
    const fs::path dir = g_out / folder;
    fs::create_directories(dir);
    // Opening for output truncates, so a second run replaces files of the same name, while files
    // of other names from an earlier run stay. Binary mode keeps the bytes exact, which the image,
    // database and MessagePack inputs need.
    std::ofstream(dir / name, std::ios::binary) << bytes;
}

void write(const std::string& folder, const std::string& name,
           const std::vector<std::uint8_t>& bytes) {
    // The string is built from the iterator range, so zero bytes inside the data are kept and the
    // length stays the same.
    write(folder, name, std::string(bytes.begin(), bytes.end()));
}

template <class T>
void write_record(const std::string& name, const T& record, const char* root) {
    // value() throws when the record cannot be written, so no empty seed is left in the corpus.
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
    // state_seeds searches the written text for exactly this value, so a change here must be made
    // there too.
    state.film.iso_index = 1.5f;
    state.film.profile.local_path = "\\LUTs\\film\\x.mlut";
    state.print_options.print_media.profile.id = "paper-x";
    state.grain_options.amount.value = 44;
    state.film_damage.set_damage_type(kind("dust"));
    state.film_damage.set_damage_type(kind("hairs"));
    state.overscan.exposure = 0.75f;
    state.output.opacity.value = 70;
    state.output.color_profile = "Adobe RGB (1998)";
    return state;
}

void state_seeds() {
    write_record("default_state.json", State{}, "state");
    write_record("changed_state.json", changed_state(), "state");
    State state = changed_state();
    // The records differ in type, hence the generic callback. The name serves both as file name
    // and as JSON root, and the root is what the state_json target compares to pick its reader.
    states::for_each_state_record(state, [](const char* name, const auto& record) {
        write_record(std::string(name) + ".json", record, name);
    });

    // A million damage kinds once took 261 MB before the read failed.
    std::string kinds = "{}";
    // One object is there already, so the loop adds 999,999 to reach the million.
    for (int i = 1; i < 1000000; ++i) {
        kinds += ",{}";
    }
    std::string huge = record_to_json(State{}, "state").value();
    // The search text must match the writer's spacing exactly: if it is not found, replace()
    // throws out_of_range. What follows the bracket is kept, so the result is well-formed JSON
    // only while a default State writes this list empty.
    const std::string list = "\"damage_types\": [";
    huge.replace(huge.find(list), list.size(), list + kinds);
    write("regressions/state_json", "million_damage_kinds.json", huge);

    // Read as 1.01412048e+31 once, through the parser's exact number path.
    std::string zero = record_to_json(changed_state(), "state").value();
    // The value has to be the 1.5 that changed_state sets. Only the number's spelling changes:
    // 0e-100 is still zero, but written with an exponent.
    const std::string iso = "\"iso_index\": 1.5";
    zero.replace(zero.find(iso), iso.size(), "\"iso_index\": 0e-100");
    write("regressions/state_json", "zero_with_negative_exponent.json", zero);
}

void preset_list_seeds(const fs::path& index_folder) {
    // A missing index folder throws here and ends the run.
    for (const auto& entry : fs::recursive_directory_iterator(index_folder)) {
        if (entry.is_regular_file() && entry.path().extension() == ".json") {
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string text{std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>()};
            // The tree is flattened into one folder, so the parent folder's name goes in front:
            // bloom/index.json would become bloom_index.json. Without it, files of the same name
            // from different folders would overwrite each other.
            write("seeds/preset_lists",
                  entry.path().parent_path().filename().string() + "_" +
                      entry.path().filename().string(),
                  text);
        }
    }
    states::BloomProfileList bloom;
    // The default is the second preset, so it differs from the first entry of the list. The ids
    // are distinct because the target expects each preset to be found under its own id.
    bloom.default_id = "b";
    bloom.profiles.resize(2);
    bloom.profiles[0].id = "a";
    bloom.profiles[1].id = "b";
    write("seeds/preset_lists", "bloom_two.json", record_to_json(bloom, "film").value());

    // 3 MB of empty damage presets once took 867 MB before the first was refused.
    std::string empties = "{\"dirt\": {\"cereal_class_version\": 3, \"name\": \"damage\", "
                          "\"group_name\": \"dirt\", \"revision\": 1, \"default_id\": \"\", "
                          "\"profiles\": [{}";
    // The text above already opens the list with one object; 999,999 more make the million, at
    // three bytes each. The closing "]}}" then ends the list, the "dirt" object and the document.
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
    // Without every_field these members keep their defaults, which gives the readers a sparse
    // record beside the full one.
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
    // A default value may still be written out, so the keys themselves are removed and the reader
    // meets them as absent. Erasing a key that is not there does nothing.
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
    // The brackets balance, so this is well-formed JSON of 200,000 bytes.
    write("regressions/profile_record_json", "deep_arrays.json",
          std::string(100000, '[') + std::string(100000, ']'));
}

void profile_database_seeds() {
    const fs::path container = g_out / "database_work";
    // Rows left by an interrupted run would otherwise end up in the seed.
    fs::remove_all(container);
    fs::create_directories(container);
    {
        // The inner block ends the storage's life before the file is read below, so the copy is
        // taken from a database that is no longer open here. The second argument is the read-only
        // flag, which the profile_database target sets to true.
        platform::film::ProfileStorage storage(container.string(), false);
        for (const FilmProfileRecord& r :
             {record("portra-400", true), record("ektar-100", false), record("gold-200", true)}) {
            if (storage.update(r, true).code) {
                std::fprintf(stderr, "fuzz_seeds: a profile row could not be written\n");
                // exit() does not unwind this function, so the work folder stays behind until the
                // next run clears it.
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
    // Creating a view that already exists is an SQL error, so a database from an earlier run has
    // to go first.
    fs::remove(view);
    SQLite::Database db(view.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // Creating the view stores only its definition, so this returns at once; rows are produced
    // when a reader selects from it. The recursion has no limit: n = 1 gives the id 'id1', n = 2
    // gives 'id2', and so on without end.
    db.exec(R"(CREATE VIEW "profiles" AS WITH RECURSIVE r(n) AS
        (SELECT 1 UNION ALL SELECT n + 1 FROM r)
        SELECT n AS "index", 'id' || n AS "id", n AS "hash", 1 AS "revision", 1 AS "is_actual",
        x'' AS "data", 2000 AS "db_version", 1 AS "is_published", 1 AS "is_video_enabled"
        FROM r)");
}

std::string encoded(const char* extension, const cv::Mat& image) {
    std::vector<std::uint8_t> bytes;
    if (!cv::imencode(extension, image, bytes)) {
        std::fprintf(stderr, "fuzz_seeds: an image could not be encoded\n");
        std::exit(1);
    }
    return {bytes.begin(), bytes.end()};
}

cv::Mat gradient(int width, int height, int depth) {
    // Mat takes rows before columns, so height comes first. Only CV_8U and CV_16U fit: every other
    // depth would be written below through the 8-bit pixel type.
    cv::Mat image(height, width, CV_MAKETYPE(depth, 3));
    const double top = depth == CV_16U ? 65535.0 : 255.0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The first channel rises with x, the second with y, and the third stays at half. At 8
            // bits and width 24, x = 12 gives 127.5, which saturate_cast rounds to 128, and the
            // last column, x = 23, gives 244, so the top value itself is not reached.
            const cv::Scalar pixel(top * x / width, top * y / height, top / 2);
            if (depth == CV_16U) {
                image.at<cv::Vec3w>(y, x) = cv::Vec3w(cv::saturate_cast<ushort>(pixel[0]),
                                                      cv::saturate_cast<ushort>(pixel[1]),
                                                      cv::saturate_cast<ushort>(pixel[2]));
            } else {
                image.at<cv::Vec3b>(y, x) = cv::Vec3b(cv::saturate_cast<uchar>(pixel[0]),
                                                      cv::saturate_cast<uchar>(pixel[1]),
                                                      cv::saturate_cast<uchar>(pixel[2]));
            }
        }
    }
    return image;
}

// `image` with the size in its header replaced; its data stays that of the small image.
std::string claiming(std::string image, std::uint32_t width, std::uint32_t height) {
    if (image.starts_with("\xFF\xD8")) {
        // The baseline frame marker is followed by two length bytes and one precision byte, so the
        // height sits at 5 and 6 and the width at 7 and 8, high byte first. A height of 38361 is
        // 0x95D9 and is stored as 95 D9. Each side has 16 bits, so 65535 is the largest that can
        // be claimed, and the image must be a baseline JPEG for the marker to be found.
        const std::size_t frame = image.find("\xFF\xC0");
        image[frame + 5] = static_cast<char>(height >> 8);
        image[frame + 6] = static_cast<char>(height);
        image[frame + 7] = static_cast<char>(width >> 8);
        image[frame + 8] = static_cast<char>(width);
    } else {
        // Anything that is not a JPEG is taken to be a PNG. After the 8-byte signature and the
        // first chunk's length and type, the width starts at byte 16 and the height at byte 20,
        // four bytes each, high byte first: 32767 becomes 00 00 7F FF.
        for (int i = 0; i < 4; ++i) {
            image[16 + i] = static_cast<char>(width >> (24 - 8 * i));
            image[20 + i] = static_cast<char>(height >> (24 - 8 * i));
        }
    }
    return image;
}

// The count constructor is needed for the leading zeros, since a plain literal would end at the
// first one. The signature therefore starts at byte 128.
const std::string kDicom = std::string(128, '\0') + "DICM";

void image_seeds() {
    // The sides differ, so a reader that swaps width and height gives a visibly different shape.
    // The 16-bit variants matter because the target decodes each input both with and without
    // IMREAD_ANYDEPTH.
    write("seeds/image_loader", "small.jpg", encoded(".jpg", gradient(24, 16, CV_8U)));
    write("seeds/image_loader", "small.png", encoded(".png", gradient(24, 16, CV_8U)));
    write("seeds/image_loader", "sixteen.png", encoded(".png", gradient(24, 16, CV_16U)));
    write("seeds/image_loader", "small.tif", encoded(".tif", gradient(24, 16, CV_8U)));
    write("seeds/image_loader", "sixteen.tif", encoded(".tif", gradient(24, 16, CV_16U)));
    write("seeds/image_loader", "grey.jpg",
          encoded(".jpg", cv::Mat(16, 24, CV_8UC1, cv::Scalar(90))));

    // Once decoded for 22 s at a peak of 7.8 GB, and 2.7 GB, from a few hundred bytes.
    const std::string jpeg = encoded(".jpg", gradient(64, 64, CV_8U));
    // claiming() takes its image by value, so the same small JPEG serves for each claim and for
    // the shortened scan below. This one claims 900 million pixels over the data of 4,096.
    write("regressions/image_loader", "claims_30000_square.jpg", claiming(jpeg, 30000, 30000));
    write("regressions/image_loader", "claims_12079x38361.jpg", claiming(jpeg, 12079, 38361));
    // A 3 MB PNG of zeros this size once took 9.3 GB.
    write("regressions/image_loader", "claims_32767_square.png",
          claiming(encoded(".png", gradient(64, 64, CV_8U)), 32767, 32767));
    // Once aborted the editor in a decoder for medical images, whatever the name.
    write("regressions/image_loader", "dicom_named_photo.jpg", kDicom);
    // Its scan ends long before its rows: once filled with grey and shown as whole.
    const std::size_t scan = jpeg.rfind("\xFF\xDA");
    // The last start-of-scan marker is the right one, as compressed scan data cannot contain it. A
    // third of the bytes from there on are kept, 100 of 300 for example, and an end-of-image
    // marker is added so that the file still looks finished.
    write("regressions/image_loader", "scan_cut_short.jpg",
          jpeg.substr(0, scan + (jpeg.size() - scan) / 3) + "\xFF\xD9");
}

void lut_payload_seeds() {
    // Square LUT images of 2, 4 and 8 tiles a side, as the packages carry them.
    for (const int side : {8, 64, 512}) {
        // With n tiles a side there are n * n tiles, each n * n pixels wide, so the image side is
        // n cubed: 2, 4 and 8 give 8, 64 and 512. The last one holds a cube of 64 steps an edge.
        write("seeds/lut_payload", "cube_" + std::to_string(side) + ".png",
              encoded(".png", gradient(side, side, CV_8U)));
    }
    // Once decoded into 8.3 GB of float texels before the shape was checked.
    write("regressions/lut_payload", "claims_16384_square.png",
          claiming(encoded(".png", gradient(64, 64, CV_8U)), 16384, 16384));
    // Once aborted the thread that loads the profile.
    write("regressions/lut_payload", "dicom.png", kDicom);
}

// {"<root>": {... "<member>": <300,000 nested arrays> ...}}, the member's value replaced.
std::string deeply_nested(std::string document, const std::string& member) {
    // The first match at any depth is used, in the writer's own spacing. The member must be
    // present, as the result of the search is not tested.
    const std::string key = "\"" + member + "\": ";
    const std::size_t at = document.find(key) + key.size();
    std::size_t end = at;
    if (document[at] == '{') {
        // The member is a record: its end is where the depth comes back to zero.
        int depth = 0;
        // For {"a": {"b": 1}} the depth runs 1, 2, 1, 0, and end stops just past the last brace.
        // Braces inside strings count too, so the record's strings must hold none or balanced
        // ones.
        do {
            depth += document[end] == '{' ? 1 : document[end] == '}' ? -1 : 0;
            ++end;
        } while (depth > 0);
    } else {
        // A quoted value is searched from its closing quote, so a comma inside the string does not
        // end it. Other values run to the next comma, newline or brace, which suits numbers and
        // booleans but not arrays.
        end = document.find_first_of(",\n}", document[at] == '"' ? document.find('"', at + 1) : at);
    }
    // Opening and closing brackets match, so the document stays well-formed and a reader meets
    // only the depth.
    return document.replace(at, end - at, std::string(300000, '[') + std::string(300000, ']'));
}

void preset_file_seeds() {
    impl::PresetImpl preset;
    preset.caption = "Warm";
    preset.creator = "Ann";
    preset.time = "1700000000";
    preset.film.caption = "Film A";
    preset.set_state(changed_state());
    // This text is both the seed and the base of the deep regression, which needs its "state"
    // member to be a record.
    const std::string text = record_to_json(preset, "preset").value();
    write("seeds/preset_file", "changed.mvpreset", text);
    write("seeds/preset_file", "default.mvpreset",
          record_to_json(impl::PresetImpl{}, "preset").value());
    // Its state once overflowed the stack of the recursive copy; one such file in a presets
    // folder ended every start-up.
    write("regressions/preset_file", "deep_state.mvpreset", deeply_nested(text, "state"));
}

void settings_file_seeds() {
    Settings changed;
    // It is written as a quoted string, so the deep regression below takes the string branch of
    // deeply_nested.
    changed.system.deviceId = "Device: CPU";
    changed.system.enableLog = true;
    changed.ui.settings.clipping = true;
    changed.last.presetCreatorName = "Ann";
    changed.ui.editor.tools.open["Print Tool"] = false;
    const std::string text = record_to_json(changed, "morvanta preferences").value();
    write("seeds/settings_file", "changed.json", text);
    write("seeds/settings_file", "default.json",
          record_to_json(Settings{}, "morvanta preferences").value());
    // Once overflowed the stack of the salvage's copy at every start-up.
    write("regressions/settings_file", "deep_device_id.json", deeply_nested(text, "device id"));
}

// Bundles: a well-formed one, and the hostile kinds the installer refuses entry by entry.
void bundle_archive_seeds() {
    using tools::BundleEntry;
    using Kind = BundleEntry::Kind;
    const fs::path dir = g_out / "seeds/bundle_archive";
    // The bundles do not pass through write(), so their folder has to be made here.
    fs::create_directories(dir);
    const auto bundle = [&dir](const char* name, const std::vector<BundleEntry>& entries) {
        tools::write_bundle((dir / name).string(), entries);
        // The path is returned so that an archive can be patched after it is written.
        return (dir / name).string();
    };
    bundle("whole.mvsbundle", {{Kind::folder, "LUTs/"},
                               {Kind::folder, "LUTs/film/"},
                               {Kind::file, "LUTs/film/a.mlut", std::string(300, 'a'), true},
                               {Kind::file, "LUTs/print/p.mlut", "print"},
                               {Kind::file, "LUTs/camera/c.clut", "camera"},
                               {Kind::file, "LUTs/references.json", "{}"}});
    // The backslash name climbs two folders from LUTs\film and so lands on preferences.json at the
    // root, but a check that splits on forward slashes alone sees a single plain name.
    bundle("names.mvsbundle", {{Kind::file, "../escape", "x"},
                               {Kind::file, "/absolute", "x"},
                               {Kind::file, "C:drive", "x"},
                               {Kind::file, "LUTs\\film\\..\\..\\preferences.json", "x"},
                               {Kind::file, "preferences.json", "x"},
                               {Kind::file, "LUTs/film/cache/x", "x"}});
    // For a link the third value is its target: from LUTs/film, two folders up lead to
    // preferences.json at the root, outside LUTs.
    bundle("link_and_secret.mvsbundle",
           {{Kind::symlink, "LUTs/film/link.mlut", "../../preferences.json"},
            {Kind::file, "LUTs/film/secret.mlut", "x", false, "password"}});
    // One repeated byte, 1,048,576 times over, compresses to a tiny share of its size.
    bundle("bomb.mvsbundle", {{Kind::file, "LUTs/film/bomb.mlut", std::string(1 << 20, 0), true}});
    const std::string crc = bundle("crc.mvsbundle", {{Kind::file, "LUTs/film/c.mlut", "crc"}});
    // The patch changes a finished archive in place, so it has to follow the write. The same holds
    // for the size below, where 64 bytes of content come to claim 1,000,000,000.
    tools::patch_entry_crc(crc, "LUTs/film/c.mlut", 1);
    const std::string claim =
        bundle("claim.mvsbundle", {{Kind::file, "LUTs/film/claim.mlut", std::string(64, 'c')}});
    tools::patch_entry_size(claim, "LUTs/film/claim.mlut", 1000000000u);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: fuzz_seeds <out folder> <preset index folder>\n");
        return 2;
    }
    // Every path below is built from this, so it is set before the first seed function runs.
    g_out = argv[1];
    state_seeds();
    preset_list_seeds(argv[2]);
    profile_record_seeds();
    profile_database_seeds();
    image_seeds();
    lut_payload_seeds();
    preset_file_seeds();
    settings_file_seeds();
    bundle_archive_seeds();
    return 0;
}
