// A camera profile's LUT package (".clut": one XMP packet with the camera's attributes and one
// enciphered LUT payload) read into memory, with its decoded cache beside it. A plain value; any
// thread may load packages.
#pragma once

#include "core/states/expected.h"
#include "platform/xmp_attributes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace morvanta::platform {

class ClutPackage {
public:
    static constexpr const char* kAttributePrefix = "Xmp.Morvanta.clutAttributes.undo[1]/rdf:";
    static constexpr const char* kPayloadKey = "Xmp.Morvanta.mlutClutList.undo[1]/rdf:clutList[1]";

    // As MlutPackage::load, for the one payload.
    static expected<ClutPackage> load(const std::string& path, const std::vector<std::uint8_t>& key,
                                      const std::string& cache_dir, bool skip_cache);
    static expected<ClutPackage> extract(const std::string& packet,
                                         const std::vector<std::uint8_t>& key,
                                         const std::string& path, const std::string& cache_dir);

    XmpValuePtr get_attribute(const std::string& name) const;

    // "nsid"; else vendor + "-" + model + "-" + format.
    std::string profile_id() const;
    std::string vendor() const;
    std::string model() const;
    std::string format() const;
    std::string caption() const;
    std::string author() const;
    int revision() const;
    bool is_photo_enabled() const;
    bool is_video_enabled() const;

    const std::vector<std::uint8_t>& get_lut() const { return lut; }
    const XmpAttributes& get_attributes() const { return attributes; }

    std::string path;
    std::string cache_dir;
    XmpAttributes attributes;
    std::vector<std::uint8_t> lut;
};

} // namespace morvanta::platform
