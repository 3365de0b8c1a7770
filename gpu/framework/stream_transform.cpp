#include "gpu/framework/stream_transform.h"

#include "core/states/hash.h"
#include "gpu/framework/clut_cube_input.h"
#include "gpu/opencl/texture_holder.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace morvanta {

namespace {

// Everything a cached LUT texture depends on, compared member by member, never summed.
struct LutKey {
    const void* command_queue = nullptr;
    std::string id;
    std::int32_t direction = 0;
    std::uint32_t expandable = 0;
    std::uint32_t log_enabled = 0;
    std::uint32_t gamma_enabled = 0;
    std::int32_t type = 0;
    std::uint64_t log_base = 0;   // floor(base x 100)
    std::uint64_t gamma_base = 0; // floor(base x 100)
    std::uint32_t lut_enabled = 0;
    std::uint32_t size = 0;
    std::uint32_t channels = 0;
    // The LUT by its content, never by where it lies: freed and reused memory must not serve
    // an old table. The hash orders keys cheaply; equal hashes still compare every value.
    std::uint64_t content_hash = 0;
    std::vector<float> content;

    friend auto operator<=>(const LutKey&, const LutKey&) = default;
};

std::vector<float> lut_content(const MVNT_LutParameters& lut) {
    if (!lut.data) {
        return {};
    }
    const std::size_t cells = static_cast<std::size_t>(lut.size) * lut.size * lut.size;
    return std::vector<float>(lut.data, lut.data + cells * lut.channels);
}

struct LutCache {
    std::mutex mutex;
    std::map<LutKey, std::shared_ptr<TextureHolder>> textures;
};

LutCache& lut_cache() {
    static LutCache cache;
    return cache;
}

std::uint64_t base_bucket(float base) {
    const float scaled = base * 100.0f;
    return scaled > 0.0f ? static_cast<std::uint64_t>(scaled) : 0;
}

// Used when the direction has no enabled LUT: one texel of zeros, which the kernel never reads.
const MVNT_LutParameters kDefaultLut{};

// A 3D texture of the descriptor's cells. A one-cell LUT becomes a 1 x 1 x 1 cube here: the
// kernel takes a 3D image, and a one-texel CLutCubeInput would be one-dimensional.
std::shared_ptr<TextureHolder> load_lut(const void* command_queue, const MVNT_LutParameters& lut,
                                        const std::string& id) {
    if (lut.channels != 4) {
        throw std::runtime_error("Unable to load the transform LUT of colour space " + id +
                                 ": LUT has " + std::to_string(lut.channels) + " channels, not 4");
    }
    if (lut.size == 1 && lut.data) {
        TextureDesc desc;
        desc.width = 1;
        desc.height = 1;
        desc.depth = 1;
        desc.type = TextureDesc::Type::texture3D;
        desc.label = "one-cell transform LUT";
        return TextureHolder::Make(command_queue, desc, lut.data);
    }
    CLutCubeInput cube(command_queue);
    const Error loaded = cube.load_from_cube_data(lut.data, lut.size);
    if (loaded.code.value() != 0) {
        throw std::runtime_error("Unable to load the transform LUT of colour space " + id + ": " +
                                 loaded.message());
    }
    return cube.get_texture();
}

} // namespace

StreamTransform::StreamTransform(const void* command_queue,
                                 const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination,
                                 const states::ColorSpace& space, MVNT_TransformDirection direction,
                                 float impact, bool wait_until_completed,
                                 const std::string& library_path)
    : Kernel(command_queue, "kernel_stream_transform_ext", source, destination,
             wait_until_completed, library_path)
    , m_space(space)
    , m_direction(direction)
    , m_impact(impact) {}

StreamTransform::~StreamTransform() = default;

void StreamTransform::process() {
    prepare();
    Kernel::process();
}

void StreamTransform::prepare() {
    const MVNT_StreamSpace_TransformLut& luts = m_space.transform_lut;
    const MVNT_LutParameters* chosen = &kDefaultLut;
    if (m_direction == MVNT_Forward && luts.forward.enabled != 0) {
        chosen = &luts.forward;
    } else if (m_direction == MVNT_Inverse && luts.inverse.enabled != 0) {
        chosen = &luts.inverse;
    }
    const MVNT_StreamSpace_Params& params = m_space.transform_func.cs_params;
    LutKey key{get_command_queue(),
               m_space.id,
               m_direction,
               m_space.expandable,
               params.log.enabled,
               params.gamma.enabled,
               m_space.type,
               base_bucket(params.log.base),
               base_bucket(params.gamma.base),
               chosen->enabled,
               chosen->size,
               chosen->channels,
               0,
               lut_content(*chosen)};
    key.content_hash = fnv1a_64(std::string_view(reinterpret_cast<const char*>(key.content.data()),
                                                 key.content.size() * sizeof(float)));
    LutCache& cache = lut_cache();
    {
        const std::lock_guard lock(cache.mutex);
        const auto found = cache.textures.find(key);
        m_lut = found != cache.textures.end() ? found->second : nullptr;
    }
    if (!m_lut) {
        // Loaded outside the lock: an upload waits for this queue's earlier work, and the
        // renders of other queues must not wait for it too. A thread that raced us keeps its LUT.
        std::shared_ptr<TextureHolder> loaded = load_lut(get_command_queue(), *chosen, m_space.id);
        const std::lock_guard lock(cache.mutex);
        m_lut = cache.textures.try_emplace(std::move(key), std::move(loaded)).first->second;
    }
    m_lut_enabled = chosen != &kDefaultLut;
}

void StreamTransform::setup(CommandEncoder& encoder) {
    bind(encoder, 2);
}

void StreamTransform::bind(CommandEncoder& encoder, int first) const {
    const MVNT_StreamSpace_TransformFunc& func = m_space.transform_func;
    encoder.set(m_lut, first);
    encoder.set(func.cs_params.gamma, first + 1);
    encoder.set(func.cs_params.log, first + 2);
    encoder.set(func.cs_forward_matrix, first + 3);
    encoder.set(func.cs_inverse_matrix, first + 4);
    encoder.set(static_cast<std::int32_t>(m_direction), first + 5);
    encoder.set(static_cast<std::uint32_t>(m_lut_enabled ? 1 : 0), first + 6);
    encoder.set(static_cast<std::uint32_t>(func.is_identity == 0 ? 1 : 0), first + 7);
    encoder.set(static_cast<std::uint32_t>(m_space.id == "aces_cct_ap1" ? 1 : 0), first + 8);
    encoder.set(m_impact, first + 9);
}

std::size_t StreamTransform::texels_per_item() const {
    return 16;
}

const states::ColorSpace& StreamTransform::get_space() const {
    return m_space;
}

MVNT_TransformDirection StreamTransform::get_direction() const {
    return m_direction;
}

float StreamTransform::get_impact() const {
    return m_impact;
}

} // namespace morvanta
