/*
 * Turns a bundle's compressed gate and perforation pictures into textures fitted to a target, and
 * keeps them in a cache with a byte budget. set_bundle and set_state lead to rebuild, which drops
 * what was made and starts decoding the gate foreseen as the next draw. get_gate draws a variant
 * and decodes it beside the strips that get_perforations is expected to draw, leaving those in
 * m_decoded_ahead. The mutex guards the draws and the shared fields; a build decodes and uses the
 * device outside it, on copies taken under it. Functions ending in _locked need it held.
 */
#include "film/overscan/gates_cache.h"

#include "core/states/dev_trace.h"
#include "core/states/hash.h"
#include "film/resources/gate_geometry.h"
#include "gpu/framework/command.h"
#include "gpu/framework/fast_blur.h"
#include "gpu/framework/resample_kernel.h"
#include "gpu/framework/texture_input.h"
#include "gpu/opencl/texture_holder.h"
#include "platform/area_taps.h"
#include "platform/image_codecs.h"
#include "platform/parallel_loop.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

namespace morvanta::impl {

namespace {

std::size_t texture_bytes(const std::shared_ptr<TextureHolder>& texture) {
    return texture ? texture->get_desc().length() : 0;
}

// Multiplies the colours by their alpha, or divides them by it (none where it is 0); by rows
// through platform::parallelFor, whose hand-over the thread sanitizer sees.
void weigh(cv::Mat& texels, bool divide) {
    platform::parallelFor(cv::Range(0, texels.rows), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            auto* const row = texels.ptr<cv::Vec4f>(y);
            for (int x = 0; x < texels.cols; ++x) {
                const float alpha = row[x][3];
                // A texel of alpha 0 has no colour to recover, so it becomes black instead of a
                // division by zero.
                const float factor = divide ? (alpha > 0.0f ? 1.0f / alpha : 0.0f) : alpha;
                for (int c = 0; c < 3; ++c) {
                    row[x][c] *= factor;
                }
            }
        }
    });
}

// The picture as float RGBA texels through the generic decoder; empty when it does not decode.
cv::Mat decode_any_picture(const EncodedImage& image) {
    const std::vector<std::uint8_t> bytes(image.begin(), image.end());
    std::vector<std::uint8_t> pixels;
    std::size_t width = 0, height = 0, channels = 0;
    const Error error = morvanta::TextureInput::decode_image(bytes, pixels, width, height, channels,
                                                             TextureDesc::PixelFormat::rgba32float);
    // The matrix below reads four floats a texel, so another channel count is refused as well as a
    // failed decode.
    if (error.code.value() != 0 || channels != 4) {
        dev_trace(" **** Gate patch cache error: image buffer is not VALID. message = %s",
                  error.message().c_str());
        return {};
    }
    // The inner matrix only borrows the pixels buffer, which ends with this function; the clone
    // owns its memory.
    return cv::Mat(static_cast<int>(height), static_cast<int>(width), CV_32FC4, pixels.data())
        .clone();
}

// The picture's 8-bit BGRA texels; empty when it does not decode as such (the generic decoder
// takes those).
cv::Mat decode_bgra8(const EncodedImage& image) {
    // The encoded bytes are passed as a matrix of one row whose column count is an int, so a
    // longer file cannot be described this way.
    if (image.empty() || image.size() > static_cast<std::size_t>(INT_MAX)) {
        return {};
    }
    try {
        const cv::Mat encoded(1, static_cast<int>(image.size()), CV_8UC1,
                              const_cast<std::uint8_t*>(image.data()));
        cv::Mat bgra = morvanta::platform::imdecode(encoded, cv::IMREAD_UNCHANGED);
        // IMREAD_UNCHANGED keeps the file's own depth and channels, so a 16-bit picture or one
        // without alpha arrives as another type and is answered with an empty matrix.
        return bgra.type() == CV_8UC4 ? bgra : cv::Mat();
    } catch (const cv::Exception&) {
        return {};
    }
}

// The generic decoder's scale for 8-bit channels, as its conversion rounds it.
constexpr float kByteScale = static_cast<float>(1.0 / 255.0);

// 8-bit BGRA texels as float RGBA. The gates are 8-bit RGBA files of ten megapixels: this one
// pass over the cores gives the values the generic decoder's conversions and copies made one
// after another (most of a second of a new process).
cv::Mat float_texels(const cv::Mat& bgra) {
    cv::Mat picture(bgra.size(), CV_32FC4);
    platform::parallelFor(cv::Range(0, bgra.rows), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            const auto* in = bgra.ptr<cv::Vec4b>(y);
            auto* out = picture.ptr<cv::Vec4f>(y);
            for (int x = 0; x < bgra.cols; ++x) {
                // OpenCV orders the channels blue, green, red, alpha, and the textures want red
                // first: the bytes 255, 0, 0, 255 become 0, 0, 1, 1.
                out[x] = cv::Vec4f(static_cast<float>(in[x][2]) * kByteScale,
                                   static_cast<float>(in[x][1]) * kByteScale,
                                   static_cast<float>(in[x][0]) * kByteScale,
                                   static_cast<float>(in[x][3]) * kByteScale);
            }
        }
    });
    return picture;
}

// Each texel the mean of the picture's texels it covers, colours weighed by their alpha (the
// picture comes weighed): a gate drawn small shows its thin edges as the same gate drawn large
// and then reduced shows them, where a bilinear read would keep only the few texels it happens
// to hit.
cv::Mat area_reduced(const cv::Mat& weighed, int width, int height) {
    cv::Mat reduced;
    cv::resize(weighed, reduced, cv::Size(width, height), 0, 0, cv::INTER_AREA);
    // Brings the weighed means back to plain colours: an opaque texel of 0.8 beside an empty one
    // averages to 0.4 with alpha 0.5, and 0.4 / 0.5 is 0.8 again. Without this, edges would
    // darken.
    weigh(reduced, true);
    return reduced;
}

} // namespace

// Straight from the 8-bit texels, each weighed as it is read: the weighed float picture that
// OpenCV's reduction would read is four times the file (160 MB for a gate), made and paged in
// again by every new process's first render with a gate.
cv::Mat area_reduced_bgra8(const cv::Mat& bgra, int width, int height) {
    // CV_Assert throws when it fails. fitted calls this after checking that both sides shrink.
    CV_Assert(bgra.type() == CV_8UC4 && width > 0 && height > 0 && width <= bgra.cols &&
              height <= bgra.rows);
    // A table of the 256 possible channel values, so that the inner loop looks a value up instead
    // of converting and scaling each byte.
    std::array<float, 256> byte{};
    for (std::size_t i = 0; i < byte.size(); ++i) {
        byte[i] = static_cast<float>(i) * kByteScale;
    }
    // A tap names one source row or column and the share it gives to one reduced texel. The
    // first_taps lists say where each texel's taps begin: row y uses those from row_taps[y] up to,
    // but not including, row_taps[y + 1].
    const std::vector<platform::AreaTap> across = platform::area_taps(bgra.cols, width);
    const std::vector<platform::AreaTap> down = platform::area_taps(bgra.rows, height);
    const std::vector<std::size_t> row_taps = platform::first_taps(down, height);
    const std::vector<std::size_t> column_taps = platform::first_taps(across, width);
    const auto columns = static_cast<std::size_t>(bgra.cols);
    cv::Mat reduced(height, width, CV_32FC4);
    platform::parallelFor(cv::Range(0, height), [&](const cv::Range& rows) {
        // The source rows of one reduced row, weighed by their alpha and summed by their shares:
        // four floats a column, within the cache.
        std::vector<float> rows_sum(columns * 4);
        for (int y = rows.start; y < rows.end; ++y) {
            const auto y_index = static_cast<std::size_t>(y);
            // The buffer serves one reduced row after another within this range of rows, so the
            // previous sums have to go first. Each range has a buffer of its own, which keeps the
            // threads apart.
            std::fill(rows_sum.begin(), rows_sum.end(), 0.0f);
            for (std::size_t t = row_taps[y_index]; t < row_taps[y_index + 1]; ++t) {
                const std::uint8_t* in = bgra.ptr<std::uint8_t>(down[t].from);
                const float weight = down[t].share;
                float* to = rows_sum.data();
                for (std::size_t x = 0; x < columns; ++x, in += 4, to += 4) {
                    const float alpha = byte[in[3]];
                    // Alpha is folded into the share, so the fourth sum collects alpha itself and
                    // the other three collect colour times alpha.
                    const float share = alpha * weight;
                    to[0] += byte[in[2]] * share;
                    to[1] += byte[in[1]] * share;
                    to[2] += byte[in[0]] * share;
                    to[3] += share;
                }
            }
            auto* const out = reduced.ptr<cv::Vec4f>(y);
            for (int x = 0; x < width; ++x) {
                const auto x_index = static_cast<std::size_t>(x);
                cv::Vec4f sum = cv::Vec4f::all(0.0f);
                for (std::size_t t = column_taps[x_index]; t < column_taps[x_index + 1]; ++t) {
                    const float* from =
                        rows_sum.data() + static_cast<std::size_t>(across[t].from) * 4;
                    const float weight = across[t].share;
                    for (int c = 0; c < 4; ++c) {
                        sum[c] += from[c] * weight;
                    }
                }
                // The same division as in weigh, made within this pass. Alpha is left as summed,
                // and a texel covered by nothing but empty ones comes out as zero.
                const float factor = sum[3] > 0.0f ? 1.0f / sum[3] : 0.0f;
                out[x] = cv::Vec4f(sum[0] * factor, sum[1] * factor, sum[2] * factor, sum[3]);
            }
        }
    });
    return reduced;
}

namespace {

// What an entry counts for against the cache's budget: the four pieces of a gate, or the single
// texture of a strip.
std::size_t split_bytes(const GateCacheEntry& split) {
    if (const auto* gate = std::get_if<std::shared_ptr<OverscanSplit>>(&split)) {
        return texture_bytes((*gate)->left) + texture_bytes((*gate)->right) +
               texture_bytes((*gate)->top) + texture_bytes((*gate)->bottom);
    }
    return texture_bytes(std::get<std::shared_ptr<PerfSplit>>(split)->texture);
}

} // namespace

// Shrinks both sides by one factor to keep the proportions: 32768 by 8192 against a limit of 16384
// each way gives a factor of 0.5 and a result of 16384 by 4096. A size with a zero side is
// returned unchanged, and the lower bound of 1 keeps a very thin side from rounding down to
// nothing.
TextureDesc clamp_to_max_size(const TextureDesc& desc, std::size_t max_width,
                              std::size_t max_height) {
    TextureDesc out = desc;
    if (out.width == 0 || out.height == 0 || (out.width <= max_width && out.height <= max_height)) {
        return out;
    }
    const double shrink =
        std::min(static_cast<double>(max_width) / static_cast<double>(out.width),
                 static_cast<double>(max_height) / static_cast<double>(out.height));
    out.width = std::clamp<std::size_t>(
        static_cast<std::size_t>(std::floor(static_cast<double>(out.width) * shrink)), 1,
        max_width);
    out.height = std::clamp<std::size_t>(
        static_cast<std::size_t>(std::floor(static_cast<double>(out.height) * shrink)), 1,
        max_height);
    return out;
}

// Seeds the draws from the system's random source, so the variants may differ from run to run; the
// other constructor takes a seed with which a sequence can be repeated.
gates_cache::gates_cache()
    : gates_cache(std::random_device{}()) {}

gates_cache::gates_cache(std::uint64_t seed)
    : m_engine(seed) {}

gates_cache::~gates_cache() = default;

void gates_cache::set_bundle(const std::shared_ptr<OverscanBundleDefinition>& definition) {
    if (!definition) {
        return;
    }
    const std::scoped_lock lock(m_mutex);
    // The same id counts as the same bundle: a newly loaded definition with that id is ignored,
    // and the old one stays in use with its textures and draws.
    if (m_bundle && fnv1a_64(m_bundle->id) == fnv1a_64(definition->id)) {
        return;
    }
    m_bundle = definition;
    rebuild();
}

void gates_cache::set_state(const states::Overscan& record) {
    const std::scoped_lock lock(m_mutex);
    // rebuild drops the textures and restarts the draws, so an equal record has to stop here. A
    // difference in any field the comparison covers is enough to rebuild.
    if (m_state == record) {
        return;
    }
    m_state = record;
    rebuild();
}

// Grows by one at each rebuild, so comparing two readings tells whether the variants drawn earlier
// belong to the present bundle and record.
std::uint64_t gates_cache::generation() const {
    const std::scoped_lock lock(m_mutex);
    return m_rebuilds;
}

// Runs with the mutex held by set_bundle or set_state. It clears the old draws before making new
// distributions, and starts decoding last because that step draws from them.
void gates_cache::rebuild() {
    ++m_rebuilds;
    // No draw can equal -1, so the first gate is taken as drawn, and a static gate knows it has
    // none yet. The strips start from 0, so a first draw of 0 counts as a repeat and moves on to 1
    // where the family has two or more.
    m_gate_index = -1;
    m_perforation_index = 0;
    m_static_strips.reset();
    m_splits.clear();
    m_prepared_strips.clear();
    if (!m_bundle) {
        return;
    }
    const auto distribution = [](std::size_t count) -> std::shared_ptr<Distribution> {
        // An empty family would give a range from 0 to -1. The null pointer stands for nothing to
        // draw from, and the getters check for it. Five images give the range 0 to 4.
        if (count == 0) {
            return nullptr;
        }
        return std::make_shared<Distribution>(0, static_cast<int>(count) - 1);
    };
    try {
        const GateImageDefinition& shape = m_bundle->find_shape(m_state.gate_shape_id);
        m_gate_index_distribution = distribution(shape.image_count());
        // "OFF" draws the positive strips at zero opacity; they are still made, so that a
        // record whose perforations start off still has its gate drawn.
        const GateImageDefinition& family = m_state.perforation_mode == 0
                                                ? m_bundle->perforation_negative
                                                : m_bundle->perforation_positive;
        m_perforation_index_distribution = distribution(family.image_count());
    } catch (const std::runtime_error& e) {
        dev_trace("GateCache exception: %s", e.what());
    }
    decode_ahead_locked();
}

// Foresees the next gate by making its draw on copies of the engine and the distribution, which
// leaves the real sequence where it was. It then starts one background decode for each picture
// that is not under way. A failure here costs time and no result, since build_gate_split decodes
// what was not started.
void gates_cache::decode_ahead_locked() {
    if (!m_gate_index_distribution || !m_bundle) {
        return;
    }
    // Right after a rebuild get_gate takes its first draw as it is.
    std::mt19937_64 engine = m_engine;
    Distribution distribution = *m_gate_index_distribution;
    const auto variant = static_cast<std::size_t>(distribution(engine));
    EncodedImage image;
    try {
        const GateImageDefinition& shape = m_bundle->find_shape(m_state.gate_shape_id);
        if (variant < shape.image_count()) {
            image = shape.images->images[variant];
        }
    } catch (const std::runtime_error& e) {
        dev_trace("GateCache exception: %s", e.what());
    }
    if (image.empty()) {
        return;
    }
    // The strips that gate's build decodes beside it, as get_gate will foresee them.
    std::vector<EncodedImage> pictures = {image};
    // The engine copy has already made the gate's draw, so the strips are foreseen from the point
    // where get_gate will leave the real engine.
    const std::vector<EncodedImage> strips = strips_ahead_locked(engine);
    pictures.insert(pictures.end(), strips.begin(), strips.end());
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const EncodedImage& picture = pictures[i];
        // A picture is recognised by the address of its encoded bytes, so one already decoding
        // from an earlier rebuild is not started again.
        if (std::ranges::any_of(m_decoding,
                                [&](const Decoding& d) { return d.bytes == picture.data(); })) {
            continue;
        }
        try {
            // The bundle holds the file's bytes until the decode is done: the entry keeps it,
            // and its future, which goes first, waits for the decode.
            m_decoding.push_back(
                {picture.data(), m_bundle,
                 std::async(std::launch::async, [picture] { return decode_bgra8(picture); })});
        } catch (const std::system_error& e) {
            // No thread to spare: the build decodes it.
            dev_trace("GateCache exception: %s", e.what());
        }
    }
}

// Chooses the variant under the lock and builds it after the lock is released, on a copy of the
// record and a shared hold on the bundle, so a slow decode does not keep other callers waiting.
// Returns null while there is no gate to draw from.
std::shared_ptr<OverscanSplit> gates_cache::get_gate(const void* command_queue,
                                                     const TextureDesc& target, bool perforation) {
    std::shared_ptr<OverscanBundleDefinition> bundle;
    std::optional<states::Overscan> state;
    int variant = 0;
    std::vector<EncodedImage> ahead;
    {
        const std::scoped_lock lock(m_mutex);
        if (!m_gate_index_distribution) {
            return nullptr;
        }
        int i = (*m_gate_index_distribution)(m_engine);
        // A repeated draw moves on to the next variant, so that neighbouring gates differ where
        // the shape has two or more: index 4 of 5 drawn again gives (4 + 1) % 5 = 0.
        if (i == m_gate_index && m_bundle) {
            try {
                const std::size_t count = m_bundle->find_shape(m_state.gate_shape_id).image_count();
                if (count > 0) {
                    i = static_cast<int>((static_cast<std::size_t>(m_gate_index) + 1) % count);
                }
            } catch (const std::runtime_error& e) {
                dev_trace("GateCache exception: %s", e.what());
            }
        }
        // A static gate stays with its first variant until the next rebuild. The draw above is
        // made all the same and its result dropped.
        if (m_state.static_gate && m_gate_index >= 0) {
            variant = m_gate_index;
        } else {
            m_gate_index = i;
            variant = i;
        }
        bundle = m_bundle;
        state.emplace(m_state);
        // Has to follow the gate's draw: the engine is passed by value as it stands now, which is
        // where get_perforations continues.
        ahead = strips_ahead_locked(m_engine);
    }
    return build_gate_split(bundle, *state, command_queue, target, perforation, variant, ahead);
}

// Repeats on copies what draw_perforation_locked will do for two strips, and returns the pictures
// worth decoding early. The two must be changed together, or the wrong strips are decoded. A wrong
// forecast costs time and not the result, because build_perforation_split looks pictures up by
// address and decodes what it does not find.
std::vector<EncodedImage> gates_cache::strips_ahead_locked(std::mt19937_64 engine) const {
    std::vector<EncodedImage> strips;
    // A static gate's strips were drawn, and prepared, with its first layer.
    if (!m_perforation_index_distribution || !m_bundle || m_static_strips) {
        return strips;
    }
    const bool negative = m_state.perforation_mode == 0;
    const GateImageDefinition& family =
        negative ? m_bundle->perforation_negative : m_bundle->perforation_positive;
    const std::size_t count = family.image_count();
    // The draws get_perforations will make for the left and the right strip, on copies.
    Distribution distribution = *m_perforation_index_distribution;
    int last = m_perforation_index;
    for (int side = 0; side < 2 && count > 0; ++side) {
        int i = distribution(engine);
        if (i == last) {
            i = static_cast<int>((static_cast<std::size_t>(last) + 1) % count);
        }
        // Advanced even when the strip is then left out as prepared, so that the second side is
        // foreseen from the same previous index as in the real draws.
        last = i;
        if (static_cast<std::size_t>(i) >= count) {
            break;
        }
        // A strip prepared before at some height is most likely wanted at that height again.
        const bool prepared = m_prepared_strips.contains({negative, i});
        const EncodedImage image = family.images->images[static_cast<std::size_t>(i)];
        if (!prepared && !image.empty()) {
            strips.push_back(image);
        }
    }
    return strips;
}

// Draws a strip that differs from the previous one, whichever side that was for, so left and right
// differ when the family has two or more images: with three images and a previous index of 2,
// another 2 becomes 0. Needs the mutex held and both the distribution and the bundle set, which
// get_perforations checks beforehand.
int gates_cache::draw_perforation_locked() {
    int i = (*m_perforation_index_distribution)(m_engine);
    if (i == m_perforation_index) {
        const std::size_t count = m_state.perforation_mode == 0
                                      ? m_bundle->perforation_negative.image_count()
                                      : m_bundle->perforation_positive.image_count();
        if (count > 0) {
            i = static_cast<int>((static_cast<std::size_t>(m_perforation_index) + 1) % count);
        }
    }
    m_perforation_index = i;
    return i;
}

// Draws the left strip and then the right, the order strips_ahead_locked foresees, and builds both
// outside the lock. A static gate keeps its pair in m_static_strips until the next rebuild. Both
// pointers are null when there is nothing to draw or the left strip fails; if only the right one
// fails, the left one is returned beside a null.
std::pair<std::shared_ptr<PerfSplit>, std::shared_ptr<PerfSplit>>
gates_cache::get_perforations(const void* command_queue, const TextureDesc& left,
                              const TextureDesc& right, bool perforation) {
    std::shared_ptr<OverscanBundleDefinition> bundle;
    std::optional<states::Overscan> state;
    std::pair<int, int> variants;
    {
        const std::scoped_lock lock(m_mutex);
        if (!m_gate_index_distribution || !m_perforation_index_distribution || !m_bundle) {
            return {};
        }
        if (m_state.static_gate && m_static_strips) {
            variants = *m_static_strips;
        } else {
            variants.first = draw_perforation_locked();
            variants.second = draw_perforation_locked();
            if (m_state.static_gate) {
                m_static_strips = variants;
            }
        }
        bundle = m_bundle;
        state.emplace(m_state);
    }
    auto left_strip =
        build_perforation_split(bundle, *state, command_queue, left, perforation, variants.first);
    if (!left_strip) {
        return {};
    }
    return {std::move(left_strip), build_perforation_split(bundle, *state, command_queue, right,
                                                           perforation, variants.second)};
}

// Returns the cached split if there is one. Otherwise it decodes, fits, flips, blurs and crops, in
// that order, so the blur runs over the whole gate and the cuts between the pieces get no edges of
// their own. The strips decoded alongside are left for build_perforation_split.
std::shared_ptr<OverscanSplit>
gates_cache::build_gate_split(const std::shared_ptr<OverscanBundleDefinition>& bundle,
                              const states::Overscan& state, const void* command_queue,
                              const TextureDesc& target, bool perforation, int index,
                              const std::vector<EncodedImage>& strips_ahead) {
    if (!bundle || index < 0) {
        return nullptr;
    }
    const GateImageDefinition* shape = nullptr;
    try {
        shape = &bundle->find_shape(state.gate_shape_id);
    } catch (const std::runtime_error& e) {
        dev_trace("GateCache exception: %s", e.what());
        return nullptr;
    }
    if (static_cast<std::size_t>(index) >= shape->image_count()) {
        return nullptr;
    }
    const EncodedImage image = shape->images->images[static_cast<std::size_t>(index)];
    if (image.empty()) {
        return nullptr;
    }
    const GateCacheKey key =
        gate_key(false, command_queue, target, perforation, index, *bundle, image, false);
    if (auto found = cached<OverscanSplit>(key)) {
        return found;
    }

    // Every decode started ahead is taken, this gate's to use and the others (drawn otherwise
    // than foreseen) to be waited for, so that none outlives the render.
    std::vector<Decoding> started = take_decodes();

    // The gate and the strips the next draws will take decode side by side: each file is one
    // compressed stream, read on one core. Those decoding ahead are waited for after the rest.
    std::vector<EncodedImage> pictures = {image};
    pictures.insert(pictures.end(), strips_ahead.begin(), strips_ahead.end());
    std::vector<cv::Mat> decoded(pictures.size());
    std::vector<Decoding*> ahead(pictures.size(), nullptr);
    std::vector<int> here;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const auto found = std::ranges::find(started, pictures[i].data(), &Decoding::bytes);
        if (found != started.end()) {
            ahead[i] = &*found;
        } else {
            here.push_back(static_cast<int>(i));
        }
    }
    platform::parallelFor(cv::Range(0, static_cast<int>(here.size())), [&](const cv::Range& range) {
        for (int i = range.start; i < range.end; ++i) {
            const auto at = static_cast<std::size_t>(here[static_cast<std::size_t>(i)]);
            decoded[at] = decode_bgra8(pictures[at]);
        }
    });
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        if (ahead[i]) {
            decoded[i] = ahead[i]->picture.get();
        }
    }
    {
        const std::scoped_lock lock(m_mutex);
        // Strips left from an earlier gate are dropped whether used or not, so their float-sized
        // or byte-sized texels do not pile up. The loop starts at 1 because picture 0 is the gate
        // itself, which is used below.
        m_decoded_ahead.clear();
        for (std::size_t i = 1; i < pictures.size(); ++i) {
            if (!decoded[i].empty()) {
                // The bundle is kept beside the texels so that the address they are looked up by
                // stays in use by the same picture.
                m_decoded_ahead.push_back({pictures[i].data(), bundle, decoded[i]});
            }
        }
    }
    std::shared_ptr<TextureHolder> texture =
        fitted(command_queue, image, bundle, state, target, perforation, nullptr, decoded[0]);
    if (!texture) {
        return nullptr;
    }
    if (state.flip) {
        texture = TextureHolder::Flip(texture, FlipHorizontal);
    }
    if (state.gate_defocus.value > 0.0f) {
        const float reference = static_cast<float>(shape->state.extent);
        // Scales the defocus from the shape's reference extent to this texture, by its shorter
        // side: an extent of 4000 and a texture of 2000 by 1000 give a shrink of 4, so a mapped
        // defocus of 8 becomes 2. A small view is then blurred in proportion to a large one.
        const float shrink = std::max(reference / static_cast<float>(texture->get_width()),
                                      reference / static_cast<float>(texture->get_height()));
        FastBlur blur(texture->get_command_queue(), texture, texture,
                      state.gate_defocus.mapped() / shrink, 1, false, std::string());
        blur.process();
    }

    auto split = std::make_shared<OverscanSplit>();
    split->desc = texture->get_desc();
    const float width = static_cast<float>(split->desc.width);
    // Rounds the cut down to a whole column: a width of 1001 gives 750 / 1001. With a width of
    // 1000, c is 0.75, so the left and right pieces keep 250 columns each, and the top and bottom
    // ones a quarter of the height over the 500 columns between. The middle of the gate is not
    // kept.
    const float c = static_cast<float>(static_cast<std::size_t>(std::floor(0.75f * width))) / width;
    split->left = TextureHolder::Crop(texture, 0.0f, c, 0.0f, 0.0f);
    split->right = TextureHolder::Crop(texture, c, 0.0f, 0.0f, 0.0f);
    split->top = TextureHolder::Crop(texture, 1.0f - c, 1.0f - c, 0.0f, 0.75f);
    split->bottom = TextureHolder::Crop(texture, 1.0f - c, 1.0f - c, 0.75f, 0.0f);
    // Nothing is stored after a failed crop, so the next request for this key tries again.
    if (!split->left || !split->right || !split->top || !split->bottom) {
        return nullptr;
    }

    return store(key, split);
}

// Prepares one strip: from the cache, from the texels that the gate's build left behind, or by
// decoding it within fitted. Returns null for an index outside the family or a picture that cannot
// be made into a texture.
std::shared_ptr<PerfSplit>
gates_cache::build_perforation_split(const std::shared_ptr<OverscanBundleDefinition>& bundle,
                                     const states::Overscan& state, const void* command_queue,
                                     const TextureDesc& target, bool perforation, int index) {
    if (!bundle || index < 0) {
        return nullptr;
    }
    const bool negative = state.perforation_mode == 0;
    const GateImageDefinition& family =
        negative ? bundle->perforation_negative : bundle->perforation_positive;
    if (static_cast<std::size_t>(index) >= family.image_count()) {
        return nullptr;
    }
    const EncodedImage image = family.images->images[static_cast<std::size_t>(index)];
    if (image.empty()) {
        return nullptr;
    }
    const GateCacheKey key =
        gate_key(true, command_queue, target, perforation, index, *bundle, image, negative);
    if (auto found = cached<PerfSplit>(key)) {
        return found;
    }

    auto split = std::make_shared<PerfSplit>();
    float scale = 1.0f;
    cv::Mat decoded;
    {
        const std::scoped_lock lock(m_mutex);
        const auto found = std::ranges::find(m_decoded_ahead, image.data(), &DecodedAhead::bytes);
        if (found != m_decoded_ahead.end()) {
            decoded = found->picture;
            // Taken out on use, so the decoded texels are released with this build instead of
            // staying beside the finished texture.
            m_decoded_ahead.erase(found);
        }
    }
    split->texture =
        fitted(command_queue, image, bundle, state, target, perforation, &scale, decoded);
    if (!split->texture) {
        return nullptr;
    }
    // A reduced strip is softened by its averaging. A blur of the fitted texels would soften it
    // by a part of a texel at any scale (the blur's smallest taps), more of the strip the smaller
    // it is drawn: the view at fit would show it softer than the written file.
    if (scale >= 1.0f) {
        FastBlur blur(split->texture->get_command_queue(), split->texture, split->texture, 1.3f, 0,
                      false, std::string());
        blur.process();
    }
    {
        const std::scoped_lock lock(m_mutex);
        // strips_ahead_locked skips a strip listed here until the next rebuild clears the list,
        // even if the cache no longer holds its texture.
        m_prepared_strips.insert({negative, index});
    }

    return store(key, split);
}

// The queue's address is part of the key because a texture belongs to the device context it was
// made for. The strip flag keeps a gate and a strip of the same index apart, so that a key leads
// to the type its caller asks for. The flip and the defocus are not in the key; a changed record
// empties the cache through rebuild.
GateCacheKey gates_cache::gate_key(bool strip, const void* command_queue, const TextureDesc& target,
                                   bool perforation, int index,
                                   const OverscanBundleDefinition& bundle,
                                   const EncodedImage& image, bool negative) {
    return {strip,
            reinterpret_cast<std::uintptr_t>(command_queue),
            target.width,
            target.height,
            perforation,
            index,
            fnv1a_64(bundle.id),
            image.size(),
            negative};
}

// Null when the key is not there. Split has to be the kind named by the key's strip flag, or
// std::get throws.
template <class Split>
std::shared_ptr<Split> gates_cache::cached(const GateCacheKey& key) {
    const std::scoped_lock lock(m_mutex);
    const auto found = m_splits.find(key);
    return found ? std::get<std::shared_ptr<Split>>(*found) : nullptr;
}

template <class Split>
std::shared_ptr<Split> gates_cache::store(const GateCacheKey& key,
                                          const std::shared_ptr<Split>& split) {
    const std::scoped_lock lock(m_mutex);
    // Another thread may have stored the same key meanwhile; the newer one replaces it.
    return std::get<std::shared_ptr<Split>>(m_splits.insert(key, split, split_bytes(split)));
}

// Decodes the picture unless its texels are given, works out the size to draw it at, and uploads
// it. Shrinking is done on the CPU by area averaging, and a size that still differs afterwards is
// settled by a bilinear resample on the device. Returns null when the decode, the size or the
// upload fails.
std::shared_ptr<TextureHolder>
gates_cache::fitted(const void* command_queue, const EncodedImage& image,
                    const std::shared_ptr<OverscanBundleDefinition>& bundle,
                    const states::Overscan& state, const TextureDesc& target, bool perforation,
                    float* scale, const cv::Mat& decoded) {
    const cv::Mat bgra = decoded.empty() ? decode_bgra8(image) : decoded;
    cv::Mat picture = bgra.empty() ? decode_any_picture(image) : cv::Mat();
    if (bgra.empty() && picture.empty()) {
        return nullptr;
    }
    const cv::Size size = bgra.empty() ? picture.size() : bgra.size();
    TextureDesc desc;
    desc.width = static_cast<std::size_t>(size.width);
    desc.height = static_cast<std::size_t>(size.height);
    desc.pixel_format = TextureDesc::PixelFormat::rgba32float;
    // A picture as high as the target keeps its own size, and its width is not compared.
    if (desc.height != target.height) {
        desc = gate_image_desc(*bundle, state, target, desc, perforation);
        // A scale read from a preset must not ask the device for more than it holds.
        morvanta::Command device(command_queue, false);
        const auto largest = device.get_texture_max_size(TextureDesc::Type::texture2D);
        desc = clamp_to_max_size(desc, largest.width, largest.height);
        if (desc.width == 0 || desc.height == 0) {
            return nullptr;
        }
    }
    // A strip 3000 high fitted to 1500 reports 0.5, which is below the 1 from which
    // build_perforation_split blurs.
    if (scale) {
        *scale = static_cast<float>(desc.height) / static_cast<float>(size.height);
    }
    // Averaging needs both sides to shrink. A picture that keeps or grows one side is uploaded at
    // its own size and left to the resample below.
    const bool reduced = desc.width < static_cast<std::size_t>(size.width) &&
                         desc.height < static_cast<std::size_t>(size.height);
    const int width = static_cast<int>(desc.width);
    const int height = static_cast<int>(desc.height);
    if (!bgra.empty()) {
        picture = reduced ? area_reduced_bgra8(bgra, width, height) : float_texels(bgra);
    } else if (reduced) {
        // area_reduced expects weighed colours; otherwise the hidden colours of transparent texels
        // would bleed into the edges.
        weigh(picture, false);
        picture = area_reduced(picture, width, height);
    }
    morvanta::TextureInput input(command_queue, TextureDesc::PixelFormat::rgba32float);
    // The upload gets a bare pointer with a width and a height but no row stride, so the rows must
    // lie end to end, as they do in these newly allocated matrices.
    const Error error = input.load_from_image(picture.data, static_cast<std::size_t>(picture.cols),
                                              static_cast<std::size_t>(picture.rows));
    if (error.code.value() != 0) {
        dev_trace(" **** Gate patch cache error: %s", error.message().c_str());
        return nullptr;
    }
    std::shared_ptr<TextureHolder> texture = input.get_texture();
    if (!texture || (texture->get_width() == desc.width && texture->get_height() == desc.height)) {
        return texture;
    }
    auto fitted = TextureHolder::Make(command_queue, desc);
    ResampleKernel resample(command_queue, texture, fitted, MVNT_Bilinear, false, std::string());
    resample.process();
    return fitted;
}

// Moves the list out under the lock, so that the caller waits for the decodes after the lock is
// released and other threads can go on using the cache.
std::vector<gates_cache::Decoding> gates_cache::take_decodes() {
    const std::scoped_lock lock(m_mutex);
    return std::exchange(m_decoding, {});
}

// Waits for the background decodes and then drops their pictures, so a gate built later decodes
// its file itself.
void gates_cache::finish_decodes() {
    for (Decoding& decoding : take_decodes()) {
        decoding.picture.wait();
    }
}

void gates_cache::set_byte_budget(std::size_t bytes) {
    const std::scoped_lock lock(m_mutex);
    m_splits.set_budget(bytes);
}

std::size_t gates_cache::byte_budget() const {
    const std::scoped_lock lock(m_mutex);
    return m_splits.budget();
}

std::size_t gates_cache::bytes() const {
    const std::scoped_lock lock(m_mutex);
    return m_splits.bytes();
}

// Made at the first call, and once even if several threads arrive together. The reference is to
// the pointer itself, so a caller can put another cache in its place.
std::shared_ptr<gates_cache>& gates_cache_instance() {
    static std::shared_ptr<gates_cache> cache = std::make_shared<gates_cache>();
    return cache;
}

} // namespace morvanta::impl
