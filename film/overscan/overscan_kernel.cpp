#include "film/overscan/overscan_kernel.h"

#include "core/states/hash.h"
#include "core/states/json.h"
#include "film/overscan/gates_cache.h"
#include "film/overscan/overscan_assemble_kernel.h"
#include "film/overscan/overscan_assembler.h"
#include "film/resources/gate_geometry.h"
#include "film/resources/gate_repo.h"
#include "gpu/framework/resample_kernel.h"
#include "gpu/framework/texture_pool.h"
#include "gpu/kernels/overscan_overlay_kernel.h"
#include "gpu/kernels/transform_kernel.h"
#include "gpu/kernels/viewport_overlay_kernel.h"
#include "gpu/opencl/texture_holder.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <utility>

namespace morvanta {

namespace impl {

// What a render's placed picture, gate layer and mask follow, compared whole.
struct PlacedFrom {
    std::string source_key;
    std::string record;
    std::shared_ptr<OverscanBundleDefinition> bundle;
    std::uintptr_t queue = 0;
    TextureDesc source;
    TextureDesc destination;
    bool viewported = false;
    float origin_x = 0.0f, origin_y = 0.0f, size_x = 0.0f, size_y = 0.0f;

    friend bool operator==(const PlacedFrom&, const PlacedFrom&) = default;
};

// What a render made before the interior was drawn.
struct PlacedGate {
    PlacedFrom from;
    // Placed in the window, in the gate's orientation, nothing drawn on it: only read.
    std::shared_ptr<TextureHolder> picture;
    // The gate layer, cut to the picture.
    std::shared_ptr<TextureHolder> frame;
    // As published: the destination's orientation and region.
    std::shared_ptr<TextureHolder> mask;
    GatePlacement where;
    // Where the region lies in the full frame, as crop fractions.
    bool viewported = false;
    float left = 0.0f, right = 0.0f, top = 0.0f, bottom = 0.0f;

    std::size_t bytes() const {
        return picture->get_length() + frame->get_length() + mask->get_length();
    }
};

struct OverscanKernelImpl {
    OverscanKernel* owner = nullptr;
    states::Overscan record;
    std::shared_ptr<const GateInterior> interior;
    // The 1 x 1 "no mask" the listeners get when no gate is drawn.
    std::shared_ptr<TextureHolder> no_mask;
    std::string source_key;
    // The last render's, while its source and record stay.
    std::shared_ptr<const PlacedGate> kept;
};

} // namespace impl

namespace {

std::atomic<std::uint64_t> g_layers{0};

TextureDesc sized(TextureDesc desc, std::size_t width, std::size_t height) {
    desc.width = std::max<std::size_t>(width, 1);
    desc.height = std::max<std::size_t>(height, 1);
    return desc;
}

std::shared_ptr<TextureHolder> resampled(const std::shared_ptr<TextureHolder>& texture,
                                         std::size_t width, std::size_t height) {
    if (texture->get_width() == width && texture->get_height() == height) {
        return texture;
    }
    auto out = TextureHolder::Make(texture->get_command_queue(),
                                   sized(texture->get_desc(), width, height));
    ResampleKernel(texture->get_command_queue(), texture, out, MVNT_Bilinear, false, std::string())
        .process();
    return out;
}

// A region laid into its full frame (as ViewportOverlayKernel lays it) and placed in the gate
// window without a turn (as TransformKernel places it), in one pass: the frame the destination's
// size ("kernel_transformation_region").
class RegionTransformKernel final : public Kernel {
public:
    RegionTransformKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& region,
                          const std::shared_ptr<TextureHolder>& destination, float scale, float x,
                          float y, std::size_t left, std::size_t top,
                          const std::string& library_path)
        : Kernel(command_queue, "kernel_transformation_region", region, destination, false,
                 library_path)
        , m_scale(scale)
        , m_x(x)
        , m_y(y)
        , m_origin{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top)} {}

    using Kernel::process;

    void setup(CommandEncoder& encoder) override {
        encoder.set(m_scale, 2);
        encoder.set(m_x, 3);
        encoder.set(m_y, 4);
        encoder.set(m_origin, 5);
    }

protected:
    std::size_t texels_per_item() const override { return 16; }

private:
    float m_scale, m_x, m_y;
    std::array<std::int32_t, 2> m_origin;
};

// The texels a crop by `fraction` removes from an extent.
std::size_t removed_texels(std::size_t extent, float fraction) {
    return static_cast<std::size_t>(std::floor(static_cast<float>(extent) * fraction));
}

// The region of a placed frame; the frame itself where the region is all of it, which a crop
// would only copy.
std::shared_ptr<TextureHolder> cut_region(const std::shared_ptr<TextureHolder>& frame,
                                          const impl::PlacedGate& placed) {
    const std::size_t width = frame->get_width();
    const std::size_t height = frame->get_height();
    if (removed_texels(width, placed.left) + removed_texels(width, placed.right) == 0 &&
        removed_texels(height, placed.top) + removed_texels(height, placed.bottom) == 0) {
        return frame;
    }
    return TextureHolder::Crop(frame, placed.left, placed.right, placed.top, placed.bottom);
}

} // namespace

OverscanKernel::OverscanKernel(const void* command_queue, const states::Overscan& record,
                               const std::shared_ptr<TextureHolder>& source,
                               const std::shared_ptr<TextureHolder>& destination,
                               bool wait_until_completed, const std::string& library_path)
    : PassKernel(command_queue, source, destination, wait_until_completed, library_path)
    , m_impl(std::make_shared<impl::OverscanKernelImpl>()) {
    m_impl->owner = this;
    set_state(record);
}

OverscanKernel::~OverscanKernel() = default;

void OverscanKernel::set_state(const states::Overscan& record) {
    m_impl->record = record;
}

void OverscanKernel::set_interior(std::shared_ptr<const GateInterior> interior) {
    m_impl->interior = std::move(interior);
}

void OverscanKernel::set_source_key(std::string key) {
    m_impl->source_key = std::move(key);
}

std::uint64_t OverscanKernel::layers_assembled() {
    return g_layers;
}

OverscanKernel::Placement OverscanKernel::placement(const OverscanBundleDefinition& bundle,
                                                    const states::Overscan& overscan,
                                                    std::size_t picture_width,
                                                    std::size_t picture_height, bool portrait) {
    TextureDesc picture;
    picture.width = picture_width;
    picture.height = picture_height;
    const math::float2 e = gate_extent(bundle.gate_points);
    TextureDesc window = picture;
    window.width = static_cast<std::size_t>(e(0));
    window.height = static_cast<std::size_t>(e(1));
    Placement p;
    p.fit = gate_fit_scale(bundle, picture, window);
    p.gate_scale = gate_scale(bundle, overscan, picture, window);
    p.lens_zoom = lens_zoom_scale(bundle, overscan, window, picture);
    float ox = overscan.offset_x.mapped();
    float oy = overscan.offset_y.mapped();
    if (portrait) {
        std::swap(ox, oy);
    }
    const math::float2 c = gate_centre(bundle.gate_points);
    const float cx = overscan.flip ? -(c(0) - 0.5f) : c(0) - 0.5f;
    const float cy = c(1) - 0.5f;
    // A window centred in its frame fits at 1 and gives no scale range to follow: the picture
    // centre then follows the window centre.
    const float span = p.fit - 1.0f;
    const float follow = std::abs(span) < 1e-6f ? 1.0f : (p.fit - p.gate_scale) / span;
    p.x = cx * follow + ox;
    p.y = oy + cy;
    return p;
}

void OverscanKernel::publish(const std::shared_ptr<TextureHolder>& mask) {
    set_mask(mask);
    for (const auto& listener : listeners()) {
        listener();
    }
}

void OverscanKernel::fall_back() {
    const std::shared_ptr<const GateInterior>& interior = m_impl->interior;
    if (interior && interior->draws()) {
        interior->draw(get_command_queue(), get_source(), get_destination(), get_viewport(),
                       get_wait_completed(), get_library_path());
    } else {
        PassKernel::process();
    }
    // A mask left from an earlier gate must not cut holes into a frame without one.
    publish(OverscanMask::mask_or_placeholder(m_impl->no_mask, get_command_queue(), get_source(),
                                              "OverscanKernel"));
}

void OverscanKernel::process() {
    const std::shared_ptr<TextureHolder> source = get_source();
    const std::shared_ptr<TextureHolder> destination = get_destination();
    if (!source || !destination) {
        return;
    }
    // A key belongs to the render it was told for.
    const std::string source_key = std::exchange(m_impl->source_key, std::string());
    if (!m_impl->record.enabled) {
        m_impl->kept.reset();
        fall_back();
        return;
    }
    const auto bundle = morvanta::get_bundle(*gate_repo(), fnv1a_64(m_impl->record.id));
    if (!bundle) {
        m_impl->kept.reset();
        fall_back();
        return;
    }

    impl::PlacedFrom from;
    const auto record = record_to_json(m_impl->record, "overscan");
    if (!source_key.empty() && record) {
        from.source_key = source_key;
        from.record = *record;
        from.bundle = bundle;
        from.queue = reinterpret_cast<std::uintptr_t>(get_command_queue());
        from.source = source->get_desc();
        from.destination = destination->get_desc();
        if (const std::shared_ptr<ViewPortHolder> viewport = get_viewport()) {
            from.viewported = true;
            from.origin_x = viewport->get_origin().x;
            from.origin_y = viewport->get_origin().y;
            from.size_x = viewport->get_size().x;
            from.size_y = viewport->get_size().y;
        }
    }
    std::shared_ptr<const impl::PlacedGate> placed = m_impl->kept;
    if (!placed || from.source_key.empty() || !(placed->from == from)) {
        // The old one goes before a new one is made: one of them in memory at a time.
        m_impl->kept.reset();
        placed.reset();
        auto made = place(bundle);
        if (!made) {
            fall_back();
            return;
        }
        made->from = std::move(from);
        placed = made;
        // Within the bound of the gate's texture caches.
        if (!placed->from.source_key.empty() &&
            placed->bytes() <= impl::gates_cache_instance()->byte_budget()) {
            m_impl->kept = placed;
        }
    }
    if (!compose(*placed)) {
        m_impl->kept.reset();
        fall_back();
        return;
    }
    publish(placed->mask);
}

std::shared_ptr<impl::PlacedGate>
OverscanKernel::place(const std::shared_ptr<OverscanBundleDefinition>& bundle) {
    const std::shared_ptr<TextureHolder> source = get_source();
    const std::shared_ptr<TextureHolder> destination = get_destination();
    const void* queue = get_command_queue();
    const std::shared_ptr<ViewPortHolder> viewport = get_viewport();
    auto placed = std::make_shared<impl::PlacedGate>();

    // 1-2. The working picture, in viewported rendering the full frame around the viewport.
    std::shared_ptr<TextureHolder> picture = source;
    TextureDesc full = source->get_desc();
    // In viewported rendering, the region's picture and where it lies in the full frame (texels).
    std::shared_ptr<TextureHolder> viewport_region;
    std::size_t region_left = 0, region_top = 0, region_width = 0, region_height = 0;
    const bool viewported =
        viewport && viewport->get_size().x > 0.0f && viewport->get_size().y > 0.0f;
    if (viewported) {
        const ViewPortHolder::Pair origin = viewport->get_origin();
        const ViewPortHolder::Pair size = viewport->get_size();
        const float fw = static_cast<float>(source->get_width()) / size.x;
        const float fh = static_cast<float>(source->get_height()) / size.y;
        // A deep zoom would ask for a full frame past the device's largest texture: the frame
        // is then worked at the largest scale that fits.
        const auto largest = get_texture_max_size(TextureDesc::Type::texture2D);
        const float k = std::min({1.0f, static_cast<float>(largest.width) / fw,
                                  static_cast<float>(largest.height) / fh});
        // Rounded: a region given as a fraction of the frame (a tile) gives back the frame's
        // size only up to float error, and a frame one texel short fits the gate differently.
        const auto texels = [](float value) {
            return static_cast<std::size_t>(std::lround(value));
        };
        full = sized(full, texels(fw * k), texels(fh * k));
        const auto region = resampled(source, texels(static_cast<float>(source->get_width()) * k),
                                      texels(static_cast<float>(source->get_height()) * k));
        region_left = texels(static_cast<float>(full.width) * origin.x);
        region_top = texels(static_cast<float>(full.height) * origin.y);
        region_width = region->get_width();
        region_height = region->get_height();
        viewport_region = region;
    }

    // 5-8. The picture placed in the gate window.
    const states::Overscan& overscan = m_impl->record;
    const bool portrait = overscan.film_orientation == 1;
    if (viewport_region && portrait) {
        // Written whole by the overlay.
        auto frame = TexturePool::shared().acquire(queue, full);
        // The overlay mixes its fill into what the source holds there: a new frame holds
        // anything (a NaN, a huge value), so the source is a defined opaque black texel.
        TextureDesc black_desc = sized(full, 1, 1);
        black_desc.pixel_format = TextureDesc::PixelFormat::rgba32float;
        const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        ViewportOverlayKernel(
            queue, TextureHolder::Make(queue, black_desc, black), frame, viewport_region,
            {static_cast<float>(region_left), static_cast<float>(region_top)}, false, std::string())
            .process();
        picture = frame;
    }
    if (portrait) {
        picture = TextureHolder::Rotate90(picture, Rotate90CounterClockwise);
    }
    // A landscape region is placed straight from itself, without its full frame.
    const TextureDesc placed_desc = viewport_region && !portrait ? full : picture->get_desc();
    const Placement p =
        placement(*bundle, overscan, placed_desc.width, placed_desc.height, portrait);
    // The placement's working frames are written whole; the pool spares faulting them in anew.
    const auto transformed = TexturePool::shared().acquire(queue, placed_desc);
    if (viewport_region && !portrait) {
        RegionTransformKernel(queue, viewport_region, transformed, p.lens_zoom, -p.x, -p.y,
                              region_left, region_top, get_library_path())
            .process();
    } else {
        TransformKernel::Options move;
        move.x = -p.x;
        move.y = -p.y;
        move.scale_x = p.lens_zoom;
        move.scale_y = p.lens_zoom;
        TransformKernel(queue, move, picture, transformed, false, get_library_path()).process();
    }
    placed->picture = transformed;
    placed->where.lens_zoom = p.lens_zoom;
    placed->where.x = p.x - (portrait ? overscan.offset_y.mapped() : overscan.offset_x.mapped());
    placed->where.y = p.y - (portrait ? overscan.offset_x.mapped() : overscan.offset_y.mapped());
    placed->where.portrait = portrait;

    // 10. The gate layer. A landscape frame has its mask drawn straight where it is published.
    const bool direct_mask = !portrait;
    std::shared_ptr<GateLayer> layer =
        OverscanAssembler(transformed, bundle, overscan)
            .assemble(direct_mask ? OverscanAssembleKernel::Output::frame
                                  : OverscanAssembleKernel::Output::frame_and_mask);
    if (!layer) {
        return nullptr;
    }
    ++g_layers;

    // 11. Centred over the picture: a larger layer is cropped to it.
    std::shared_ptr<TextureHolder> frame = layer->frame;
    std::shared_ptr<TextureHolder> mask_layer = layer->damage_mask;
    const std::size_t layer_width = frame->get_width();
    const std::size_t layer_height = frame->get_height();
    const float tw = static_cast<float>(transformed->get_width());
    const float th = static_cast<float>(transformed->get_height());
    const float rw = static_cast<float>(layer_width);
    const float rh = static_cast<float>(layer_height);
    const float sx = tw < rw ? (rw - tw) / rw * 0.5f : 0.0f;
    const float sy = th < rh ? (rh - th) / rh * 0.5f : 0.0f;
    if (sx > 0.0f || sy > 0.0f) {
        frame = TextureHolder::Crop(frame, sx, sx, sy, sy);
        if (mask_layer) {
            mask_layer = TextureHolder::Crop(mask_layer, sx, sx, sy, sy);
        }
        if (!frame || (!direct_mask && !mask_layer)) {
            return nullptr;
        }
    }
    placed->frame = frame;
    const bool separate = portrait || viewported;
    // Where the layer does not reach, nothing is perforated: the mask starts white.
    const TextureDesc composed = separate ? placed_desc : destination->get_desc();
    placed->viewported = viewported;
    if (viewported) {
        // The region cut out exactly where it was placed: the crop removes floor(fraction x
        // extent) texels, so each count is given half a texel over, which float error cannot
        // floor away.
        const auto cut = [](std::size_t removed, std::size_t extent) {
            return (static_cast<float>(removed) + 0.5f) / static_cast<float>(extent);
        };
        const auto rest = [](std::size_t extent, std::size_t start, std::size_t length) {
            return extent > start + length ? extent - start - length : std::size_t{0};
        };
        placed->left = cut(region_left, full.width);
        placed->right = cut(rest(full.width, region_left, region_width), full.width);
        placed->top = cut(region_top, full.height);
        placed->bottom = cut(rest(full.height, region_top, region_height), full.height);
    }
    if (direct_mask) {
        OverscanLayerMaskKernel::Geometry g;
        g.layer_width = layer_width;
        g.layer_height = layer_height;
        g.left = removed_texels(layer_width, sx);
        g.top = removed_texels(layer_height, sy);
        g.width = frame->get_width();
        g.height = frame->get_height();
        g.frame_width = composed.width;
        g.frame_height = composed.height;
        std::size_t removed_x = 0, removed_y = 0;
        if (viewported) {
            g.origin_x = removed_texels(composed.width, placed->left);
            g.origin_y = removed_texels(composed.height, placed->top);
            removed_x = g.origin_x + removed_texels(composed.width, placed->right);
            removed_y = g.origin_y + removed_texels(composed.height, placed->bottom);
        }
        // The region the crop would have cut, which must leave texels.
        if (removed_x >= composed.width || removed_y >= composed.height) {
            return nullptr;
        }
        const auto mask = TexturePool::shared().acquire(
            queue, sized(composed, composed.width - removed_x, composed.height - removed_y));
        OverscanLayerMaskKernel(queue, mask, layer->pieces, layer->params, g, false, std::string())
            .process();
        placed->mask = mask;
        return placed;
    }
    std::shared_ptr<TextureHolder> mask = mask_layer;
    if (mask_layer->get_width() != composed.width || mask_layer->get_height() != composed.height ||
        mask_layer->get_pixel_format() != composed.pixel_format) {
        // An opaque layer of the frame's size would only be copied over the white.
        TextureDesc white_desc = sized(composed, 1, 1);
        white_desc.pixel_format = TextureDesc::PixelFormat::rgba32float;
        const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        mask = TexturePool::shared().acquire(queue, composed);
        OverscanOverlayKernel(queue, TextureHolder::Make(queue, white_desc, white), mask,
                              mask_layer, {1.0f, false, false}, false, std::string())
            .process();
    }

    // 12. Back to the destination's orientation and region.
    mask = TextureHolder::Rotate90(mask, Rotate90Clockwise);
    if (viewported) {
        mask = cut_region(mask, *placed);
        if (!mask) {
            return nullptr;
        }
    }
    placed->mask = mask;
    return placed;
}

bool OverscanKernel::compose(const impl::PlacedGate& placed) {
    const void* queue = get_command_queue();
    const std::shared_ptr<TextureHolder> destination = get_destination();
    const bool portrait = placed.where.portrait;
    const bool separate = portrait || placed.viewported;

    const std::size_t width = placed.picture->get_width();
    const std::size_t height = placed.picture->get_height();
    // 9-10. What another stage draws inside the gate, and the border over it, into `into`: the
    // part of the picture from (left, top) on, or a texture laid over as a whole frame. In one
    // pass where the interior can; else drawn on a copy, since the placed picture is kept. The
    // working textures come from the pool, as this runs on every change of the interior.
    const auto lay = [&](const std::shared_ptr<TextureHolder>& into, bool region, std::size_t left,
                         std::size_t top, bool wait) {
        const std::shared_ptr<const GateInterior>& interior = m_impl->interior;
        const bool draws = interior && interior->draws();
        const bool picture_frame =
            region || (into->get_width() == width && into->get_height() == height);
        if (draws && picture_frame &&
            interior->draw_placed_framed(queue, placed.picture, placed.frame, into, left, top,
                                         placed.where, wait, get_library_path())) {
            return;
        }
        std::shared_ptr<TextureHolder> inside = placed.picture;
        if (draws) {
            inside = TexturePool::shared().acquire(queue, placed.picture->get_desc());
            interior->draw_placed(queue, placed.picture, inside, placed.where, false,
                                  get_library_path());
        }
        OverscanOverlayKernel overlay(queue, inside, into, placed.frame, {1.0f, false, false}, wait,
                                      std::string());
        if (region) {
            overlay.set_frame(left, top, width, height);
        }
        overlay.process();
    };
    // A region of a landscape frame is composited straight into the destination, without
    // cutting it out of a whole one.
    if (!portrait && placed.viewported) {
        // The texels the crop below would remove on each side.
        const std::size_t left = removed_texels(width, placed.left);
        const std::size_t right = removed_texels(width, placed.right);
        const std::size_t top = removed_texels(height, placed.top);
        const std::size_t bottom = removed_texels(height, placed.bottom);
        if (left + right < width && top + bottom < height &&
            width - left - right == destination->get_width() &&
            height - top - bottom == destination->get_height()) {
            lay(destination, true, left, top, get_wait_completed());
            return true;
        }
    }
    // The last dispatch of a plain render waits when asked to.
    const auto composed =
        separate ? TexturePool::shared().acquire(queue, placed.picture->get_desc()) : destination;
    lay(composed, false, 0, 0, !separate && get_wait_completed());

    // 12. Back to the destination's orientation and region.
    std::shared_ptr<TextureHolder> result = composed;
    if (portrait) {
        result = TextureHolder::Rotate90(result, Rotate90Clockwise);
    }
    if (placed.viewported) {
        result = cut_region(result, placed);
        if (!result) {
            return false;
        }
    }
    if (result != destination) {
        PassKernel(queue, result, destination, get_wait_completed(), std::string()).process();
    }
    return true;
}

} // namespace morvanta
