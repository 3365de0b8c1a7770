// The gate and perforation pictures of the current film gate as GPU textures ready for
// compositing, kept across renders. A gate is decoded, fitted to the frame times the gate
// scale (averaged down where it is reduced), mirrored and defocused as the overscan record asks,
// and cut into four border pieces; a perforation strip is fitted to the height of the gate piece
// it sits beside, and softened where it is not reduced.
// Any thread: one mutex guards every member and is never held while decoding or on the GPU.
#pragma once

#include "core/states/overscan.h"
#include "film/resources/overscan_bundle_definition.h"
#include "gpu/framework/texture_budget_map.h"
#include "gpu/opencl/texture_desc.h"

#include <opencv2/core.hpp>

#include <compare>
#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace morvanta {

struct TextureHolder;

// A prepared gate: its full size and the four border pieces. The middle (half by half) is the
// picture area and is not kept. Never changed once stored.
struct OverscanSplit {
    TextureDesc desc;
    // Full height, the left and right quarters.
    std::shared_ptr<TextureHolder> left;
    std::shared_ptr<TextureHolder> right;
    // The middle half of the width, the top and bottom quarters.
    std::shared_ptr<TextureHolder> top;
    std::shared_ptr<TextureHolder> bottom;
};

struct PerfSplit {
    std::shared_ptr<TextureHolder> texture;
};

namespace impl {

// What a prepared texture depends on, compared whole.
struct GateCacheKey {
    bool perforation_strip = false;
    std::uintptr_t command_queue = 0;
    std::size_t target_width = 0;
    std::size_t target_height = 0;
    bool perforation = false;
    int index = 0;
    std::uint64_t definition = 0;
    std::size_t image_bytes = 0;
    bool negative = false;

    friend auto operator<=>(const GateCacheKey&, const GateCacheKey&) = default;
};

// A prepared gate or strip as the cache stores it.
using GateCacheEntry = std::variant<std::shared_ptr<OverscanSplit>, std::shared_ptr<PerfSplit>>;

// The size of a fitted picture within the device's largest texture, aspect kept; a zero side
// stays zero (nothing to fit).
TextureDesc clamp_to_max_size(const TextureDesc& desc, std::size_t max_width,
                              std::size_t max_height);

// An 8-bit BGRA picture reduced to `width` x `height` float RGBA texels, each the mean of the
// texels it covers, colours weighed by their alpha (OpenCV's area reduction of the weighed
// picture, the weighing undone after). Neither side may be larger than the picture's.
cv::Mat area_reduced_bgra8(const cv::Mat& bgra, int width, int height);

class gates_cache {
public:
    // Draws variants from an engine seeded once from the system's random source.
    gates_cache();
    // A fixed seed, for tests.
    explicit gates_cache(std::uint64_t seed);
    // Waits for the decodes started ahead.
    ~gates_cache();
    gates_cache(const gates_cache&) = delete;
    gates_cache& operator=(const gates_cache&) = delete;

    // A definition with the current one's id changes nothing; another one rebuilds.
    void set_bundle(const std::shared_ptr<OverscanBundleDefinition>& definition);
    // A record that differs from the current one (by its equality) rebuilds. A rebuild starts
    // decoding, on threads of their own, the gate picture the next get_gate will draw and the
    // strips its build decodes beside it (told from a copy of the engine; nothing is drawn): a
    // render sets the record before its first effect runs, and the gate is the largest file it
    // decodes.
    void set_state(const states::Overscan& record);

    // A variant of the current shape for the target, never the one handed out last unless the
    // record's static gate freezes it; empty when there is no gate to draw.
    std::shared_ptr<OverscanSplit> get_gate(const void* command_queue, const TextureDesc& target,
                                            bool perforation);
    // The left and the right strip of one gate layer: variants of the active perforation
    // family fitted to the heights of `left` and `right`, each drawn never the same as the strip
    // drawn before it. Kept until the next rebuild while the record's static gate freezes it, so
    // that every render of a static gate (the view's and the written frame's) has the same
    // strips. Empty where the left one is, or when there is no gate or strip to draw.
    std::pair<std::shared_ptr<PerfSplit>, std::shared_ptr<PerfSplit>>
    get_perforations(const void* command_queue, const TextureDesc& left, const TextureDesc& right,
                     bool perforation);

    // Counts the rebuilds; each may change the variant a static gate hands out.
    std::uint64_t generation() const;

    // Bytes of GPU memory the prepared textures may hold; the least recently used go first.
    void set_byte_budget(std::size_t bytes);
    std::size_t byte_budget() const;
    // Waits for the decodes started ahead that no build took: the program's end calls it while
    // the image codecs still stand (the cache itself outlives them).
    void finish_decodes();
    std::size_t bytes() const;

private:
    using Distribution = std::uniform_int_distribution<int>;

    // Called with the mutex held.
    void rebuild();
    // The next strip variant, never the last one twice in a row; called with the mutex held.
    int draw_perforation_locked();
    // Called with the mutex held, by rebuild.
    void decode_ahead_locked();
    struct Decoding;
    // The decodes started ahead, taken out of the cache; takes the mutex.
    std::vector<Decoding> take_decodes();
    // The strip pictures the next get_perforations call will draw from the engine in that
    // state (a copy: nothing is drawn), but those prepared before.
    std::vector<EncodedImage> strips_ahead_locked(std::mt19937_64 engine) const;
    // Decodes `strips_ahead` beside the gate, for the strips' builds to take.
    std::shared_ptr<OverscanSplit>
    build_gate_split(const std::shared_ptr<OverscanBundleDefinition>& bundle,
                     const states::Overscan& state, const void* command_queue,
                     const TextureDesc& target, bool perforation, int index,
                     const std::vector<EncodedImage>& strips_ahead);
    std::shared_ptr<PerfSplit>
    build_perforation_split(const std::shared_ptr<OverscanBundleDefinition>& bundle,
                            const states::Overscan& state, const void* command_queue,
                            const TextureDesc& target, bool perforation, int index);
    // The key of a gate (strip false) or a perforation strip (true).
    static GateCacheKey gate_key(bool strip, const void* command_queue, const TextureDesc& target,
                                 bool perforation, int index,
                                 const OverscanBundleDefinition& bundle, const EncodedImage& image,
                                 bool negative);
    template <class Split>
    std::shared_ptr<Split> cached(const GateCacheKey& key);
    template <class Split>
    std::shared_ptr<Split> store(const GateCacheKey& key, const std::shared_ptr<Split>& split);
    // The picture decoded and fitted to the target: averaged down where it is reduced,
    // bilinear where it is enlarged; `scale` gets its rows per row of the picture. Null when it
    // does not decode or fit. `decoded`, when not empty, is its 8-bit BGRA texels.
    std::shared_ptr<TextureHolder> fitted(const void* command_queue, const EncodedImage& image,
                                          const std::shared_ptr<OverscanBundleDefinition>& bundle,
                                          const states::Overscan& state, const TextureDesc& target,
                                          bool perforation, float* scale = nullptr,
                                          const cv::Mat& decoded = {});

    std::shared_ptr<OverscanBundleDefinition> m_bundle;
    states::Overscan m_state;
    TextureBudgetMap<GateCacheKey, GateCacheEntry> m_splits;
    mutable std::mutex m_mutex;
    std::shared_ptr<Distribution> m_gate_index_distribution;
    std::shared_ptr<Distribution> m_perforation_index_distribution;
    int m_gate_index = -1;
    int m_perforation_index = 0;
    // The strips a static gate's first layer drew since the last rebuild.
    std::optional<std::pair<int, int>> m_static_strips;
    std::uint64_t m_rebuilds = 0;
    std::mt19937_64 m_engine;
    // A strip picture decoded beside the last gate, found by its file's bytes, until a strip
    // build takes it or the next gate decodes; the definition that holds those bytes is kept
    // with it, so no other file can come to lie there.
    struct DecodedAhead {
        const std::uint8_t* bytes;
        std::shared_ptr<const OverscanBundleDefinition> owner;
        cv::Mat picture;
    };
    std::vector<DecodedAhead> m_decoded_ahead;
    // A gate or strip picture decoding ahead of its build, found the same way. Its future waits
    // for the decode when it goes: the build that takes it, or the next gate build, or the
    // destructor.
    struct Decoding {
        const std::uint8_t* bytes;
        std::shared_ptr<const OverscanBundleDefinition> owner;
        std::future<cv::Mat> picture; // 8-bit BGRA, empty when it does not decode as such
    };
    std::vector<Decoding> m_decoding;
    // The strips (negative family, index) prepared since the last rebuild, at any height.
    std::set<std::pair<bool, int>> m_prepared_strips;
};

// The process-wide cache, made on first use.
std::shared_ptr<gates_cache>& gates_cache_instance();

} // namespace impl

} // namespace morvanta
