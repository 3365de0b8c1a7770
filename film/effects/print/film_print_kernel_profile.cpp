#include "film/effects/print/film_print_kernel_profile.h"

#include "gpu/framework/clut_3d_identity.h"
#include "gpu/framework/texture_budget_map.h"
#include "gpu/opencl/command_encoder.h"
#include "gpu/opencl/impl_command.h"
#include "gpu/opencl/texture_holder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>
#include <utility>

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

struct RenderedCubes {
    std::mutex lock;
    TextureBudgetMap<LutKey, std::shared_ptr<CLut3DIdentity>> cubes;
    // The identity cube every render reads, one per queue; never written after it is made.
    std::map<QueueKey, std::shared_ptr<CLut3DIdentity>> identities;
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

std::size_t cube_bytes(const CLut3DIdentity& cube) {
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
    , m_identity(identity_cube(get_command_queue(), wait_until_completed))
    , m_printLut(m_identity)
    , m_printLutShared(true) {}

FilmPrintKernelProfile::~FilmPrintKernelProfile() = default;

void FilmPrintKernelProfile::process(const std::shared_ptr<TextureHolder>&,
                                     const std::shared_ptr<TextureHolder>&) {
    process();
}

void FilmPrintKernelProfile::process() {
    const std::optional<LutKey> key = lut_key(get_command_queue(), m_record);
    RenderedCubes& cache = rendered_cubes();
    if (key) {
        const std::scoped_lock guard(cache.lock);
        if (const auto found = cache.cubes.find(*key)) {
            m_printLut = *found;
            m_printLutShared = true;
            return;
        }
    }
    if (m_printLutShared) {
        m_printLut = std::make_shared<CLut3DIdentity>(get_command_queue(), kLutSize,
                                                      get_wait_completed(), std::string());
        m_printLutShared = false;
    }
    set_source(m_identity->get_texture());
    set_destination(m_printLut->get_texture());
    morvanta::Kernel::process();
    if (key) {
        const std::scoped_lock guard(cache.lock);
        const std::size_t bytes = cube_bytes(*m_printLut);
        cache.cubes.set_budget(kCachedCubes * bytes);
        cache.cubes.insert(*key, m_printLut, bytes);
        m_printLutShared = true;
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

const std::shared_ptr<CLut3DIdentity>& FilmPrintKernelProfile::get_print_lut() const {
    return m_printLut;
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
