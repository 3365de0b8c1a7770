// The reference from a state record to one stored film, print or camera profile: its id and
// hash, whether it was found, and the folders its LUT file and decoded cache live in.
#pragma once

#include "core/states/hash.h"
#include "core/states/json.h"

#include <cereal/types/string.hpp>

#include <concepts>
#include <cstdint>
#include <limits>
#include <string>

namespace morvanta::states {

struct ProfileRef {
    std::string id;
    bool is_exist = false;
    bool normalize = true;
    std::uint64_t id_hash = std::numeric_limits<std::uint64_t>::max();
    // Relative to storage_dir_path.
    std::string local_path;
    std::string cache_dir_path;
    std::string storage_dir_path;

    std::string get_id() const { return id; }
    std::string get_cache_dir_path() const { return cache_dir_path; }
    void set_cache_dir_path(std::string path) { cache_dir_path = std::move(path); }
    void set_storage_dir_path(std::string path) { storage_dir_path = std::move(path); }

    // storage_dir_path followed directly by local_path, whose stored backslashes become the
    // native separator.
    std::string full_path() const;

    // id, its hash and the LUT file path.
    void set_profile(const std::string& profile_id, const std::string& path);
    template <class Record>
    requires requires(const Record& r) {
        { r.id } -> std::convertible_to<std::string>;
        { r.local_path } -> std::convertible_to<std::string>;
    }
    void set_profile(const Record& record) { set_profile(record.id, record.local_path); }

    // The hashes of the three paths are written for the file's readers and never read back.
    template <class Archive>
    void save(Archive& ar) const {
        ar(CEREAL_NVP(id), CEREAL_NVP(is_exist), CEREAL_NVP(normalize), CEREAL_NVP(id_hash),
           CEREAL_NVP(local_path), CEREAL_NVP(cache_dir_path), CEREAL_NVP(storage_dir_path),
           cereal::make_nvp("path_hash", fnv1a_64(local_path)),
           cereal::make_nvp("cache_dir_hash", fnv1a_64(cache_dir_path)),
           cereal::make_nvp("storage_dir_hash", fnv1a_64(storage_dir_path)));
    }

    // An absent path keeps the value the reference had.
    template <class Archive>
    void load(Archive& ar) {
        ar(CEREAL_NVP(id), CEREAL_NVP(is_exist), CEREAL_NVP(normalize), CEREAL_NVP(id_hash));
        read_if_present(ar, "local_path", local_path);
        read_if_present(ar, "cache_dir_path", cache_dir_path);
        read_if_present(ar, "storage_dir_path", storage_dir_path);
    }
};

} // namespace morvanta::states
