#include "film/effects/print/film_print_kernel_profile.h"

#include "gpu/framework/clut_3d_identity.h"
#include "gpu/framework/texture_budget_map.h"
#include "gpu/kernels/converted_lut_cache.h"
#include "gpu/opencl/command_encoder.h"
#include "gpu/opencl/impl_command.h"
#include "gpu/opencl/texture_holder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace morvanta::impl {

namespace {

constexpr float kExposureStops = 3.0f;
constexpr float kMinPrintDensity = 1e-3f;
constexpr float kDefaultPrintDensity = 4.0f;

// A slider move elsewhere in the chain renders the same print cube again: the last few cubes are
// kept. Per queue, since a cube is read by the renders enqueued after it on its own queue only;
// the context tells a reused queue address apart.
constexpr std::size_t kCachedCubes = 8;

using MappedFields = std::array<float, 5>;
using LutKey = std::tuple<std::uintptr_t, std::uintptr_t, float, bool, MappedFields, float,
                          MappedFields, std::int32_t>;

MappedFields fields(const states::MappedValue& value) {
    return {value.value, value.min, value.max, value.lo, value.hi};
}

// Everything the render's arguments are made of; none for a NaN, which no key may hold.
std::optional<LutKey> lut_key(const void* queue, const states::Print& print) {
    const LutKey key{reinterpret_cast<std::uintptr_t>(impl::queue_context(queue)),
                     reinterpret_cast<std::uintptr_t>(queue),
                     FilmPrintKernelProfile::bounded_exposure(print.exposure),
                     print.print_film_emulation,
                     fields(print.tonal_contrast),
                     FilmPrintKernelProfile::bounded_print_density(print.print_density),
                     fields(print.color_density),
                     print.print_model};
    const auto finite = [](const MappedFields& f) {
        return std::none_of(f.begin(), f.end(), [](float v) { return std::isnan(v); });
    };
    if (!finite(std::get<4>(key)) || !finite(std::get<6>(key))) {
        return std::nullopt;
    }
    return key;
}

using QueueKey = std::pair<std::uintptr_t, std::uintptr_t>;

QueueKey queue_key(const void* queue) {
    return {reinterpret_cast<std::uintptr_t>(impl::queue_context(queue)),
            reinterpret_cast<std::uintptr_t>(queue)};
}

// The settings part of the key, the same in every process, as the bytes the disk cache keys its
// file by (beside the program build and the device it adds).
std::vector<std::uint8_t> disk_payload(const LutKey& key) {
    std::string text = "print LUT " + std::to_string(FilmPrintKernelProfile::kLutSize);
    const auto add = [&text](float value) {
        char bits[16];
        std::snprintf(bits, sizeof bits, " %08x", std::bit_cast<std::uint32_t>(value));
        text += bits;
    };
    add(std::get<2>(key));
    text += std::get<3>(key) ? " emulated" : " full";
    for (const float value : std::get<4>(key)) {
        add(value);
    }
    add(std::get<5>(key));
    for (const float value : std::get<6>(key)) {
        add(value);
    }
    text += " model " + std::to_string(std::get<7>(key));
    return {text.begin(), text.end()};
}

// A new process, as a photo manager starts one per photo, reads the cube of the look it opens
// with from disk instead of rendering it (a tenth of a second on a CPU device). Written are the
// first cube a process renders and any cube taken again from memory (a look the user came back
// to), not every cube a slider drag renders on its way.
class StoredCubes {
public:
    std::shared_ptr<CLut> load(const void* queue, const LutKey& key) {
        const std::string folder = converted_lut::default_folder();
        std::shared_ptr<CLut> lut =
            converted_lut::load(queue, disk_payload(key), CLut::lut_3D, folder);
        const bool whole = lut && lut->get_lut_size() == FilmPrintKernelProfile::kLutSize;
        const std::scoped_lock guard(m_lock);
        // What the folder lacks or holds damaged is written again when it is next kept.
        if (!whole) {
            m_stored.erase(key);
            return nullptr;
        }
        m_stored.insert(key);
        return lut;
    }
    void rendered(const void* queue, const LutKey& key, const CLut& lut) {
        {
            const std::scoped_lock guard(m_lock);
            if (m_renders++ > 0 || !m_stored.insert(key).second) {
                return;
            }
        }
        store(queue, key, lut);
    }
    void taken_again(const void* queue, const LutKey& key, const CLut& lut) {
        {
            const std::scoped_lock guard(m_lock);
            if (!m_stored.insert(key).second) {
                return;
            }
        }
        store(queue, key, lut);
    }

private:
    static void store(const void* queue, const LutKey& key, const CLut& lut) {
        converted_lut::store(queue, disk_payload(key), CLut::lut_3D, lut,
                             converted_lut::default_folder());
    }

    std::mutex m_lock;
    std::set<LutKey> m_stored;
    std::size_t m_renders = 0;
};

struct RenderedCubes {
    std::mutex lock;
    TextureBudgetMap<LutKey, std::shared_ptr<CLut>> cubes;
    // The identity cube every render reads, one per queue; never written after it is made.
    std::map<QueueKey, std::shared_ptr<CLut3DIdentity>> identities;
    StoredCubes disk;
};

RenderedCubes& rendered_cubes() {
    // Never destroyed: device objects are not released during static destruction.
    static auto* const cubes = new RenderedCubes;
    return *cubes;
}

std::shared_ptr<CLut3DIdentity> identity_cube(const void* queue, bool wait_until_completed) {
    RenderedCubes& cache = rendered_cubes();
    const QueueKey key = queue_key(queue);
    const std::scoped_lock guard(cache.lock);
    auto& cube = cache.identities[key];
    if (!cube) {
        cube = std::make_shared<CLut3DIdentity>(queue, FilmPrintKernelProfile::kLutSize,
                                                wait_until_completed, std::string());
    }
    return cube;
}

std::size_t cube_bytes(const CLut& cube) {
    const auto texture = cube.get_texture();
    return texture ? texture->get_length() : 0;
}

} // namespace

FilmPrintKernelProfile::FilmPrintKernelProfile(const void* command_queue,
                                               const states::Print& record,
                                               bool wait_until_completed,
                                               const std::string& library_path)
    : morvanta::Kernel(command_queue, "kernel_film_print_lut", nullptr, nullptr,
                       wait_until_completed, library_path)
    , m_record(record)
    , m_printLutShared(true) {}

FilmPrintKernelProfile::~FilmPrintKernelProfile() = default;

void FilmPrintKernelProfile::process(const std::shared_ptr<TextureHolder>&,
                                     const std::shared_ptr<TextureHolder>&) {
    process();
}

void FilmPrintKernelProfile::process() {
    const void* queue = get_command_queue();
    const std::optional<LutKey> key = lut_key(queue, m_record);
    RenderedCubes& cache = rendered_cubes();
    const auto keep = [&cache, this](const LutKey& key) {
        const std::scoped_lock guard(cache.lock);
        const std::size_t bytes = cube_bytes(*m_printLut);
        cache.cubes.set_budget(kCachedCubes * bytes);
        cache.cubes.insert(key, m_printLut, bytes);
        m_printLutShared = true;
    };
    if (key) {
        std::optional<std::shared_ptr<CLut>> found;
        {
            const std::scoped_lock guard(cache.lock);
            found = cache.cubes.find(*key);
        }
        if (found) {
            m_printLut = *found;
            m_printLutShared = true;
            cache.disk.taken_again(queue, *key, *m_printLut);
            return;
        }
        if (std::shared_ptr<CLut> stored = cache.disk.load(queue, *key)) {
            m_printLut = std::move(stored);
            keep(*key);
            return;
        }
    }
    // Made only for a render: a process that finds its cubes cached never needs it.
    if (!m_identity) {
        m_identity = identity_cube(queue, get_wait_completed());
    }
    if (m_printLutShared) {
        m_printLut =
            std::make_shared<CLut3DIdentity>(queue, kLutSize, get_wait_completed(), std::string());
        m_printLutShared = false;
    }
    set_source(m_identity->get_texture());
    set_destination(m_printLut->get_texture());
    morvanta::Kernel::process();
    if (key) {
        keep(*key);
        cache.disk.rendered(queue, *key, *m_printLut);
    }
}

void FilmPrintKernelProfile::setup(CommandEncoder& encoder) {
    const states::Print& print = m_record;
    encoder.set(bounded_exposure(print.exposure), 2);
    encoder.set(print.print_film_emulation, 3);
    encoder.set(print.tonal_contrast, 4);
    encoder.set(bounded_print_density(print.print_density), 5);
    encoder.set(print.color_density, 6);
    encoder.set(print.print_model, 7);
}

void FilmPrintKernelProfile::set_state(const states::Print& record) {
    m_record = record;
}

const std::shared_ptr<CLut>& FilmPrintKernelProfile::get_print_lut() const {
    return m_printLut;
}

std::string FilmPrintKernelProfile::stored_cube_path(const void* command_queue,
                                                     const states::Print& record) {
    const std::optional<LutKey> key = lut_key(command_queue, record);
    return key ? converted_lut::file_path(command_queue, disk_payload(*key), CLut::lut_3D,
                                          converted_lut::default_folder())
               : std::string();
}

float FilmPrintKernelProfile::bounded_exposure(float exposure) {
    if (std::isnan(exposure)) {
        return 0.0f;
    }
    return std::clamp(exposure, -kExposureStops, kExposureStops);
}

float FilmPrintKernelProfile::bounded_print_density(float print_density) {
    if (std::isnan(print_density)) {
        return kDefaultPrintDensity;
    }
    return std::max(print_density, kMinPrintDensity);
}

} // namespace morvanta::impl
