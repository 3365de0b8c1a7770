// A film or print profile's LUT package (".mlut": one XMP packet with the profile's attributes
// and up to three enciphered LUT payloads) read into memory, with its decoded cache beside it.
// A plain value; the readers keep no state of their own, so any thread may load packages.
#pragma once

#include "core/states/expected.h"
#include "platform/xmp_attributes.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace morvanta::platform {

class MlutPackage {
public:
    static constexpr const char* kAttributePrefix = "Xmp.Morvanta.mlutAttributes.undo[1]/rdf:";
    static constexpr const char* kPayloadPrefix = "Xmp.Morvanta.mlutClutList.undo[1]/rdf:";

    // Reads the cache in `cache_dir` when it is usable and made from this package (a package
    // that is gone counts as unchanged), else the package, which rewrites the cache. An empty key
    // reads the attributes only and never touches a cache.
    static expected<MlutPackage> load(const std::string& path, const std::vector<std::uint8_t>& key,
                                      const std::string& cache_dir, bool skip_cache);
    // Parses a packet in memory; with a key and a cache folder it writes the cache. A payload
    // that does not decipher fails the whole package, so no part of it is cached.
    static expected<MlutPackage> extract(const std::string& packet,
                                         const std::vector<std::uint8_t>& key,
                                         const std::string& path, const std::string& cache_dir);
    // The attributes only.
    static expected<MlutPackage> open(const std::string& path);

    // A copy of the attribute's value; null when it is absent.
    XmpValuePtr get_attribute(const std::string& name) const;

    // "nsid"; else the caption when not empty; else file_stem().
    std::string profile_id() const;
    std::string caption() const;
    std::string author() const;
    int revision() const;
    int color_type() const;
    int film_type() const;
    int iso_index() const;
    int expand_blending_mode() const;
    float expand_impact() const;
    bool is_photo_enabled() const;
    bool is_video_enabled() const;
    // "datetime" as local time; the current time when absent or unreadable.
    std::time_t datetime() const;
    // The file name of the path (after its last separator), cut before its last ".".
    std::string file_stem() const;

    const std::vector<std::vector<std::uint8_t>>& get_luts() const { return luts; }
    const XmpAttributes& get_attributes() const { return attributes; }

    std::string path;
    std::string cache_dir;
    XmpAttributes attributes;
    std::vector<std::vector<std::uint8_t>> luts;
};

} // namespace morvanta::platform
