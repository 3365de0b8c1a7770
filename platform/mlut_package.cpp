#include "platform/mlut_package.h"

#include "platform/lut_package_io.h"
#include "platform/parallel_loop.h"

#include <exiv2/exiv2.hpp>
#include <nlohmann/json.hpp>

#include <array>
#include <exception>
#include <iomanip>
#include <sstream>
#include <vector>

namespace morvanta::platform {

namespace {

using impl::Bytes;

constexpr std::size_t kMaxPayloads = 3;

const std::array<std::string, kMaxPayloads>& payload_keys() {
    static const std::array<std::string, kMaxPayloads> keys = {
        std::string(MlutPackage::kPayloadPrefix) + "clutList[1]",
        std::string(MlutPackage::kPayloadPrefix) + "clutList[2]",
        std::string(MlutPackage::kPayloadPrefix) + "clutList[3]"};
    return keys;
}

bool is_payload_key(const std::string& key) {
    for (const auto& payload : payload_keys()) {
        if (key == payload) {
            return true;
        }
    }
    return false;
}

std::string payload_file(const std::string& base, std::size_t index) {
    return base + ".clut" + std::to_string(index);
}

// The package the cache holds; empty when there is no usable cache. A cache that is damaged
// or lists payloads it does not hold is removed, so the extraction that follows rebuilds it.
std::optional<MlutPackage> read_cache(const std::string& path, const Bytes& key,
                                      const std::string& cache_dir) {
    const std::string base = impl::package_cache_base(cache_dir, "mlut_", path);
    const std::optional<nlohmann::json> meta = impl::read_cache_meta(base + ".meta");
    if (!meta) {
        return std::nullopt;
    }
    std::vector<std::string> files = {base + ".meta"};
    try {
        const auto count = meta->at("lut_count").get<std::size_t>();
        if (count > kMaxPayloads) {
            throw std::out_of_range("lut_count");
        }
        MlutPackage package;
        package.path = path;
        package.cache_dir = cache_dir;
        for (std::size_t i = 0; i < count; ++i) {
            files.push_back(payload_file(base, i));
        }
        // Each payload file is a cipher stream of its own, and deciphering is most of a load.
        std::vector<Bytes> luts(count);
        parallelFor(cv::Range(0, static_cast<int>(count)), [&](const cv::Range& range) {
            for (int i = range.start; i < range.end; ++i) {
                const auto at = static_cast<std::size_t>(i);
                luts[at] = impl::read_enciphered(files[at + 1], key);
            }
        });
        for (Bytes& lut : luts) {
            if (lut.empty()) {
                throw std::runtime_error("short payload");
            }
            package.luts.push_back(std::move(lut));
        }
        package.attributes = impl::attributes_from_meta(*meta);
        if (package.luts.empty() || !impl::made_from_current_package(*meta, path)) {
            return std::nullopt;
        }
        return package;
    } catch (const std::exception&) {
        impl::remove_files(files);
        return std::nullopt;
    }
}

void write_cache(const MlutPackage& package, const Bytes& key) {
    const std::string base = impl::package_cache_base(package.cache_dir, "mlut_", package.path);
    // Payloads first: a ".meta" never names a payload file that is not written yet.
    for (std::size_t i = 0; i < package.luts.size(); ++i) {
        impl::write_enciphered(payload_file(base, i), package.luts[i], key);
    }
    nlohmann::json meta = impl::cache_meta(package.attributes, utils::file_stamp(package.path));
    meta["lut_count"] = package.luts.size();
    impl::write_text_file(base + ".meta", meta.dump());
}

} // namespace

expected<MlutPackage> MlutPackage::extract(const std::string& packet, const Bytes& key,
                                           const std::string& path, const std::string& cache_dir) {
    MlutPackage package;
    package.path = path;
    package.cache_dir = cache_dir;
    if (auto failed =
            impl::read_packet("mlut", packet, key, path, package.attributes, is_payload_key,
                              [&](Bytes lut) { package.luts.push_back(std::move(lut)); })) {
        return unexpected(*failed);
    }
    if (auto failed = impl::write_cache_guarded("mlut", path, key, cache_dir,
                                                [&] { write_cache(package, key); })) {
        return unexpected(*failed);
    }
    return package;
}

expected<MlutPackage> MlutPackage::load(const std::string& path, const Bytes& key,
                                        const std::string& cache_dir, bool skip_cache) {
    return impl::load_package<MlutPackage>(
        "mlut", path, key, cache_dir, skip_cache, [&] { return read_cache(path, key, cache_dir); },
        [&](const std::string& packet) { return extract(packet, key, path, cache_dir); });
}

expected<MlutPackage> MlutPackage::open(const std::string& path) {
    return load(path, {}, {}, false);
}

XmpValuePtr MlutPackage::get_attribute(const std::string& name) const {
    return attributes.get(kAttributePrefix + name);
}

namespace {

template <class T, class Read>
T attribute_or(const MlutPackage& package, const char* name, T fallback, Read read) {
    const XmpValuePtr value = package.get_attribute(name);
    return value ? read(*value) : fallback;
}

} // namespace

std::string MlutPackage::profile_id() const {
    if (const XmpValuePtr id = get_attribute("nsid")) {
        return impl::value_text(*id);
    }
    if (std::string name = caption(); !name.empty()) {
        return name;
    }
    return file_stem();
}

std::string MlutPackage::caption() const {
    return attribute_or(*this, "nscaption", std::string(), impl::value_text);
}

std::string MlutPackage::author() const {
    return attribute_or(*this, "nsauthor", std::string(), impl::value_text);
}

int MlutPackage::revision() const {
    return attribute_or(*this, "nsrevision", 0, impl::value_int);
}

int MlutPackage::color_type() const {
    return attribute_or(*this, "nscolorType", 0, impl::value_int);
}

int MlutPackage::film_type() const {
    return attribute_or(*this, "nsfilmType", 0, impl::value_int);
}

int MlutPackage::iso_index() const {
    return attribute_or(*this, "nsISOIndex", 100, impl::value_int);
}

int MlutPackage::expand_blending_mode() const {
    return attribute_or(*this, "nsexpandBlendingMode", 0, impl::value_int);
}

float MlutPackage::expand_impact() const {
    return attribute_or(*this, "nsexpandImpact", 1.0f, impl::value_float);
}

bool MlutPackage::is_photo_enabled() const {
    return attribute_or(*this, "nsisPhotoEnabled", false,
                        [](const Exiv2::Value& v) { return impl::value_text(v) == "True"; });
}

bool MlutPackage::is_video_enabled() const {
    return attribute_or(*this, "nsisVideoEnabled", false,
                        [](const Exiv2::Value& v) { return impl::value_text(v) == "True"; });
}

std::time_t MlutPackage::datetime() const {
    const XmpValuePtr value = get_attribute("datetime");
    if (value) {
        // The offset that follows is not read: the stamp is taken as local time.
        std::istringstream text(impl::value_text(*value));
        std::tm broken_down{};
        text >> std::get_time(&broken_down, "%Y-%m-%dT%T");
        if (!text.fail()) {
            broken_down.tm_isdst = -1;
            if (const std::time_t stamp = std::mktime(&broken_down); stamp != -1) {
                return stamp;
            }
        }
    }
    return std::time(nullptr);
}

std::string MlutPackage::file_stem() const {
    return utils::file_stem(utils::file_name(path));
}

} // namespace morvanta::platform
