/*
 * Loads a camera profile's package, either from its decoded cache or by extracting it from the XMP
 * packet. load hands the shared loader one callback for each way; extraction fills the attributes
 * and the LUT and then writes the cache that read_cache finds on a later load. The cache is a pair
 * of files with a common base name, a meta with the attributes and the enciphered LUT. The getters
 * look values up in the attributes at each call, and an absent one reads as empty text, 0 or
 * false.
 */
#include "platform/clut_package.h"

#include "platform/lut_package_io.h"

#include <exiv2/exiv2.hpp>
#include <nlohmann/json.hpp>

#include <exception>

namespace morvanta::platform {

namespace {

using impl::Bytes;

// The package the cache holds; empty when there is no usable cache. A damaged cache is removed,
// so the extraction that follows rebuilds it.
std::optional<ClutPackage> read_cache(const std::string& path, const Bytes& key,
                                      const std::string& cache_dir) {
    const std::string base = impl::package_cache_base(cache_dir, "clut_", path);
    const std::vector<std::string> files = {base + ".meta", base + ".clut"};
    // Without an accessible meta there is no cache to speak of, so nothing is removed.
    if (utils::check_access(files[0], 4).code.value() != 0) {
        return std::nullopt;
    }
    const std::optional<nlohmann::json> meta = impl::read_cache_meta(files[0]);
    try {
        // Thrown so that an unreadable meta ends in the handler below, like damaged attributes,
        // and both files are removed.
        if (!meta) {
            throw std::runtime_error("unreadable meta");
        }
        ClutPackage package;
        package.path = path;
        package.cache_dir = cache_dir;
        package.attributes = impl::attributes_from_meta(*meta);
        package.lut = impl::read_enciphered(files[1], key);
        // A cache without a LUT, or made from another state of the package, is passed over but
        // left on disk; write_cache writes to the same two names.
        if (package.lut.empty() || !impl::made_from_current_package(*meta, path)) {
            return std::nullopt;
        }
        return package;
    } catch (const std::exception&) {
        impl::remove_files(files);
        return std::nullopt;
    }
}

void write_cache(const ClutPackage& package, const Bytes& key) {
    // The directory, prefix and path must be those read_cache uses, or the cache would never be
    // found.
    const std::string base = impl::package_cache_base(package.cache_dir, "clut_", package.path);
    // The LUT goes first and the meta last: read_cache starts from the meta, so a first write that
    // stops in between does not pass for a cache.
    impl::write_enciphered(base + ".clut", package.lut, key);
    impl::write_text_file(
        base + ".meta",
        impl::cache_meta(package.attributes, utils::file_stamp(package.path)).dump());
}

// Only this exact spelling counts: "true" or "1" reads as false.
bool is_true(const Exiv2::Value& value) {
    return impl::value_text(value) == "True";
}

} // namespace

// Works on a packet already in memory; the path is kept in the package and names its cache.
expected<ClutPackage> ClutPackage::extract(const std::string& packet, const Bytes& key,
                                           const std::string& path, const std::string& cache_dir) {
    ClutPackage package;
    package.path = path;
    package.cache_dir = cache_dir;
    // A later payload item of the same name would replace the first.
    if (auto failed = impl::read_packet(
            "clut", packet, key, path, package.attributes,
            [](const std::string& item) { return item == kPayloadKey; },
            [&](Bytes lut) { package.lut = std::move(lut); })) {
        return unexpected(*failed);
    }
    // A failure returned here fails the extraction, although the package is already complete in
    // memory.
    if (auto failed = impl::write_cache_guarded("clut", path, key, cache_dir,
                                                [&] { write_cache(package, key); })) {
        return unexpected(*failed);
    }
    return package;
}

expected<ClutPackage> ClutPackage::load(const std::string& path, const Bytes& key,
                                        const std::string& cache_dir, bool skip_cache) {
    return impl::load_package<ClutPackage>(
        "clut", path, key, cache_dir, skip_cache, [&] { return read_cache(path, key, cache_dir); },
        [&](const std::string& packet) { return extract(packet, key, path, cache_dir); });
}

// Callers pass the bare name: "nsid" is looked up as
// "Xmp.Morvanta.clutAttributes.undo[1]/rdf:nsid". The result may be null and must be tested before
// use.
XmpValuePtr ClutPackage::get_attribute(const std::string& name) const {
    return attributes.get(kAttributePrefix + name);
}

namespace {

std::string text_attribute(const ClutPackage& package, const char* name) {
    const XmpValuePtr value = package.get_attribute(name);
    return value ? impl::value_text(*value) : std::string();
}

} // namespace

// The fallback depends on the attribute being absent, not on its text: an empty "nsid" is returned
// as it is. With no attributes at all the result is "--".
std::string ClutPackage::profile_id() const {
    if (const XmpValuePtr id = get_attribute("nsid")) {
        return impl::value_text(*id);
    }
    return vendor() + "-" + model() + "-" + format();
}

std::string ClutPackage::vendor() const {
    return text_attribute(*this, "nsvendor");
}

std::string ClutPackage::model() const {
    return text_attribute(*this, "nsmodel");
}

std::string ClutPackage::format() const {
    return text_attribute(*this, "nsformat");
}

std::string ClutPackage::caption() const {
    return text_attribute(*this, "nscaption");
}

std::string ClutPackage::author() const {
    return text_attribute(*this, "nsauthor");
}

// 0 stands for both an absent revision and a stored 0.
int ClutPackage::revision() const {
    const XmpValuePtr value = get_attribute("nsrevision");
    return value ? impl::value_int(*value) : 0;
}

bool ClutPackage::is_photo_enabled() const {
    const XmpValuePtr value = get_attribute("nsisPhotoEnabled");
    return value && is_true(*value);
}

bool ClutPackage::is_video_enabled() const {
    const XmpValuePtr value = get_attribute("nsisVideoEnabled");
    return value && is_true(*value);
}

} // namespace morvanta::platform
