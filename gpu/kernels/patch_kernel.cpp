/*
 * Draws randomly placed damage patches over an image and reports whether the destination was
 * written. PatchKernel::draw settles the number of patches, splits it into passes of up to six and
 * runs a PatchNxKernel for each. A pass draws random parameters, fits them to the viewport, bounds
 * each patch by a box of texels and dispatches. The passes share one PatchKernelImpl, which
 * carries the textures, the scratch tile, the mask and the countdown that picks inverse patches,
 * so they depend on running one after another.
 */
#include "gpu/kernels/patch_kernel.h"

#include "core/states/dev_trace.h"
#include "gpu/kernels/patch_cache.h"
#include "gpu/kernels/patch_params_cache.h"
#include "gpu/kernels/patch_random.h"
#include "gpu/kernels/warp_matrix.h"
#include "gpu/opencl/memory_holder.h"
#include "gpu/opencl/texture_holder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <optional>
#include <string_view>

namespace morvanta {

namespace impl {

namespace {

// The weight of the k-th size class (0 the smallest): a size balance of 0 keeps to the smallest
// class, 1 weighs all alike.
float size_class_weight(float balance, std::size_t k) {
    // With a balance of 0.5 the classes weigh 1, 0.5, 0, 0 and so on; the max stops later classes
    // from going negative.
    return std::max(0.0f, 1.0f - (1.0f - balance) * static_cast<float>(k));
}

std::shared_ptr<TextureHolder>
one_texel_like(const void* queue, const std::shared_ptr<TextureHolder>& source, const char* label) {
    // The rest of the source's descriptor is kept, its pixel format included; without a source the
    // default descriptor is used.
    TextureDesc desc = source ? source->get_desc() : TextureDesc{};
    desc.width = 1;
    desc.height = 1;
    desc.depth = 1;
    desc.label = label;
    return TextureHolder::Make(queue, desc);
}

} // namespace

std::uint64_t PatchKernelImpl::patch_count() const {
    const float amount = patch.amount.value * (freeze ? 1.0f : patch.amount_factor);
    // Written as a negation so that a NaN amount also gives no patches.
    if (!(amount > 0.0f)) {
        return 0;
    }
    // The fraction is dropped: an amount of 12.5 with a factor of 1.5 is 18.75 and gives 18, if
    // the maximum allows it. The float is capped before the cast because converting a value beyond
    // the integer's range is undefined.
    return std::min<std::uint64_t>(static_cast<std::uint64_t>(std::min(amount, 1e9f)),
                                   kMaxPatchCount);
}

namespace {

constexpr const char* kPassName = "kernel_morvanta_patch_windows x";

} // namespace

// One name per pass: 14 patches give two names ending in x6 and one ending in x2, 12 give just two
// x6, and 0 gives an empty plan. PatchKernel::draw repeats the same split when it sizes its
// passes, so the two must agree.
std::vector<std::string> patch_pass_plan(std::uint64_t n) {
    std::vector<std::string> plan(n / 6, kPassName + std::to_string(6));
    if (n % 6 != 0) {
        plan.push_back(kPassName + std::to_string(n % 6));
    }
    return plan;
}

// Reads back the number that patch_pass_plan appended, so a name ending in x2 gives 2. The prefix
// is skipped by length and not compared; a name shorter than it, or one with no number after it,
// throws.
int patch_pass_count(const std::string& name) {
    return std::stoi(name.substr(std::string_view(kPassName).size()));
}

PatchWindow patch_window(const patch_params_t& params, int patch_width, int patch_height, int width,
                         int height) {
    // The kernel's test in float, here in double: a margin of two texels covers the rounding,
    // and a texel of the window the test rejects keeps its colour.
    const auto axis = [&](double position, int size, int extent, int& first, int& count) {
        // Reach of the patch along one axis, on both sides of its shifted centre. With position
        // 0.5, extent 1000, size 100 and scale 1, the offset is 200 and the centre 450, so the
        // range runs from 248 to 652: first is 248 and count 405.
        const double c = params.viewport_scale;
        const double at = position * extent;
        const double offset = std::ceil(size * c * 2.0);
        const double centre = std::trunc(at - std::ceil(size * 0.5 * c));
        double lo = centre - offset - 2.0;
        double hi = centre + offset + 2.0;
        // Infinite or NaN bounds cannot be cast to int, so the whole axis is taken instead.
        if (!std::isfinite(lo) || !std::isfinite(hi)) {
            lo = 0.0;
            hi = extent - 1.0;
        }
        // Clamping to the image leaves hi below lo when the patch lies wholly outside: a lo of
        // 1010 on an extent of 1000 meets a hi of 999, and the count is 0.
        lo = std::max(lo, 0.0);
        hi = std::min(hi, extent - 1.0);
        first = static_cast<int>(lo);
        count = hi >= lo ? static_cast<int>(hi) - first + 1 : 0;
    };
    PatchWindow window;
    axis(params.position[0], patch_width, width, window.x, window.width);
    axis(params.position[1], patch_height, height, window.y, window.height);
    // One empty axis empties the whole window, so that callers can test the width alone.
    if (window.width == 0 || window.height == 0) {
        return {};
    }
    return window;
}

PatchWindow patch_footprint(const patch_params_t& params, int patch_width, int patch_height,
                            int width, int height) {
    // Tightens patch_window to the box of the picture's outline after scale, turn, warp and flip.
    // The result stays inside that window; overlay patches, and shapes that cannot be bounded
    // closely, keep the window itself.
    const PatchWindow window = patch_window(params, patch_width, patch_height, width, height);
    if (window.width == 0 || params.overlay != 0u) {
        return window;
    }
    // The kernel maps texel g of the texture to picture position H(A(g)): A the flip, scale and
    // turn (affine), H the warp (projective). The picture square's preimage is the quadrilateral
    // of its corners' preimages while H's inverse keeps the square off its line at infinity.
    const double pw = patch_width;
    const double ph = patch_height;
    // A scale of zero or less becomes a tiny positive one, which keeps the aspect division below
    // finite.
    const double sx = params.scale[0] > 0.0f ? params.scale[0] : 1e-5;
    const double sy = params.scale[1] > 0.0f ? params.scale[1] : 1e-5;
    const double aspect = (pw * sx) / (ph * sy);
    const double c = std::cos(static_cast<double>(params.angle));
    const double s = std::sin(static_cast<double>(params.angle));
    const float* w = params.warp;
    // H(x, y) = (X / Z, 1 - Y / Z) for (X, Y, Z) = M (x, 1 - y, 1); the inverse of M by cofactors.
    const double m[3][3] = {{w[0], w[3], w[6]}, {w[1], w[4], w[7]}, {w[2], w[5], w[8]}};
    // These are cofactors without the division by the determinant. The common factor cancels when
    // hx and hy are divided by corner_z, and the tests on corner_z further down compare its values
    // with one another, so they do not depend on it either.
    const double co[3][3] = {
        {m[1][1] * m[2][2] - m[1][2] * m[2][1], m[0][2] * m[2][1] - m[0][1] * m[2][2],
         m[0][1] * m[1][2] - m[0][2] * m[1][1]},
        {m[1][2] * m[2][0] - m[1][0] * m[2][2], m[0][0] * m[2][2] - m[0][2] * m[2][0],
         m[0][2] * m[1][0] - m[0][0] * m[1][2]},
        {m[1][0] * m[2][1] - m[1][1] * m[2][0], m[0][1] * m[2][0] - m[0][0] * m[2][1],
         m[0][0] * m[1][1] - m[0][1] * m[1][0]}};
    const float at_x = params.position[0] * static_cast<float>(width);
    const float at_y = params.position[1] * static_cast<float>(height);
    // Where texel 0 of the patch texture lands on the image. The halving is an integer division: a
    // position of 0.5 on 1000 texels with a patch 101 wide gives 500 - 50 = 450.
    const double point_x = std::trunc(at_x - static_cast<float>(patch_width / 2));
    const double point_y = std::trunc(at_y - static_cast<float>(patch_height / 2));
    double corner_z[4];
    double lo_x = INFINITY;
    double lo_y = INFINITY;
    double hi_x = -INFINITY;
    double hi_y = -INFINITY;
    for (int k = 0; k < 4; ++k) {
        // The two bits of k walk the corners: u takes 0, 1, 0, 1 and v takes 1, 1, 0, 0. v is
        // already 1 - y, the form the matrix works on.
        const double u = k & 1;
        const double v = 1.0 - (k >> 1);
        const double hx = co[0][0] * u + co[0][1] * v + co[0][2];
        const double hy = co[1][0] * u + co[1][1] * v + co[1][2];
        corner_z[k] = co[2][0] * u + co[2][1] * v + co[2][2];
        // Back through the turn and scale: uv - 0.5 = A (q - 0.5).
        const double x = hx / corner_z[k] - 0.5;
        const double y = 0.5 - hy / corner_z[k];
        const double qx = sx * c * x - sy * s * y / aspect;
        const double qy = sx * s * aspect * x + sy * c * y;
        // From the unit square back to texel indices, whose centres lie half a texel in. With no
        // turn or warp, a scale of 2 and a patch 100 wide, the edges x = -0.5 and 0.5 give -50.5
        // and 149.5, twice the picture's width.
        double gx = (qx + 0.5) * pw - 0.5;
        double gy = (qy + 0.5) * ph - 0.5;
        // The flip mirrors texel indices, so it is undone the same way: in a patch 100 wide, 0
        // becomes 99 and 99 becomes 0.
        if (params.flip_horizontal != 0u) {
            gx = pw - 1.0 - gx;
        }
        if (params.flip_vertical != 0u) {
            gy = ph - 1.0 - gy;
        }
        lo_x = std::min(lo_x, gx + point_x);
        hi_x = std::max(hi_x, gx + point_x);
        lo_y = std::min(lo_y, gy + point_y);
        hi_y = std::max(hi_y, gy + point_y);
    }
    // Corners on both sides of (or near) the line at infinity: an unbounded preimage, or one
    // the kernel's single precision cannot place closely.
    const auto [near, far] = std::minmax({std::abs(corner_z[0]), std::abs(corner_z[1]),
                                          std::abs(corner_z[2]), std::abs(corner_z[3])});
    const bool one_side = (corner_z[0] > 0) == (corner_z[1] > 0) &&
                          (corner_z[0] > 0) == (corner_z[2] > 0) &&
                          (corner_z[0] > 0) == (corner_z[3] > 0);
    // Falls back to the wider window. Corner values of 1, 1, 0.8 and 0.0005 share a sign but fail
    // the ratio test, since the smallest is under a thousandth of the largest; four zeros fail it
    // too because the comparison is strict.
    if (!one_side || !(near > 1e-3 * far) || !std::isfinite(lo_x + hi_x + lo_y + hi_y)) {
        return window;
    }
    // Two texels beyond the corners cover the kernel's float rounding.
    constexpr double kMargin = 2.0;
    // x0 and y0 are the first texels and x1 and y1 lie one past the last, hence the extra 1.
    // Corners at 399.5 and 599.5 give 397 and 603, a width of 206, before the window cuts them.
    // Taking the max and min against the window keeps the box inside the image.
    const double x0 = std::max<double>(window.x, std::floor(lo_x) - kMargin);
    const double y0 = std::max<double>(window.y, std::floor(lo_y) - kMargin);
    const double x1 = std::min<double>(window.x + window.width, std::ceil(hi_x) + kMargin + 1.0);
    const double y1 = std::min<double>(window.y + window.height, std::ceil(hi_y) + kMargin + 1.0);
    if (!(x1 > x0 && y1 > y0)) {
        return {};
    }
    return {static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
            static_cast<int>(y1 - y0)};
}

// Turns overlapping windows into rectangles that cover the same texels without overlapping, so
// that no texel is drawn twice. Windows of 10 x 10 at (0, 0) and (5, 5) have cuts at 0, 5, 10 and
// 15 on both axes and give three rectangles: 10 x 5 at (0, 0), 15 x 5 at (0, 5) and 10 x 5 at (5,
// 10).
std::vector<PatchWindow> cover_windows(const std::vector<PatchWindow>& windows) {
    std::vector<int> xs;
    std::vector<int> ys;
    for (const PatchWindow& w : windows) {
        if (w.width > 0 && w.height > 0) {
            xs.insert(xs.end(), {w.x, w.x + w.width});
            ys.insert(ys.end(), {w.y, w.y + w.height});
        }
    }
    const auto sort_unique = [](std::vector<int>& v) {
        std::ranges::sort(v);
        v.erase(std::unique(v.begin(), v.end()), v.end());
    };
    sort_unique(xs);
    sort_unique(ys);
    // Every window edge is a cut, so a cell is either wholly inside a given window or wholly
    // outside it. Finding one window that contains it is enough.
    const auto covered = [&](int x0, int x1, int y0, int y1) {
        return std::ranges::any_of(windows, [&](const PatchWindow& w) {
            return w.width > 0 && w.height > 0 && w.x <= x0 && x1 <= w.x + w.width && w.y <= y0 &&
                   y1 <= w.y + w.height;
        });
    };
    // The cells between the windows' edges, joined along each band.
    std::vector<PatchWindow> cover;
    for (std::size_t j = 0; j + 1 < ys.size(); ++j) {
        const int y0 = ys[j];
        const int y1 = ys[j + 1];
        // The loop head has no increment: i moves one cell on over a gap, or jumps to the end of
        // the strip just joined.
        for (std::size_t i = 0; i + 1 < xs.size();) {
            if (!covered(xs[i], xs[i + 1], y0, y1)) {
                ++i;
                continue;
            }
            std::size_t end = i + 1;
            while (end + 1 < xs.size() && covered(xs[end], xs[end + 1], y0, y1)) {
                ++end;
            }
            cover.push_back({xs[i], y0, xs[end] - xs[i], y1 - y0});
            i = end;
        }
    }
    return cover;
}

std::vector<std::array<std::int32_t, 4>> window_runs(const std::vector<PatchWindow>& boxes) {
    std::vector<std::array<std::int32_t, 4>> runs;
    for (const PatchWindow& r : cover_windows(boxes)) {
        std::int32_t mask = 0;
        // Bit k refers to the k-th box passed in. bind_patches puts that patch's picture and
        // record at the same k, so both must start from the same first patch. The mask has 32
        // bits, which bounds the number of boxes.
        for (std::size_t k = 0; k < boxes.size(); ++k) {
            const PatchWindow& w = boxes[k];
            // A joined rectangle may reach past a box: the patch's tests keep those texels.
            if (w.x < r.x + r.width && r.x < w.x + w.width && w.y < r.y + r.height &&
                r.y < w.y + w.height) {
                mask |= 1 << k;
            }
        }
        const auto run = static_cast<int>(kPatchRun);
        for (int y = r.y; y < r.y + r.height; ++y) {
            // The last run of a row takes what is left: if kPatchRun were 8, a rectangle 20 wide
            // would give runs of 8, 8 and 4. Each entry holds the start, the length and the mask
            // of patches to test.
            for (int x = r.x; x < r.x + r.width; x += run) {
                runs.push_back({x, y, std::min(run, r.x + r.width - x), mask});
            }
        }
    }
    return runs;
}

// The base is told not to wait, and the caller's wish is kept in m_storeWaits. A windows dispatch
// is followed by one that stores its result, so waiting belongs to the last dispatch of the pass.
// The texture list is filled here, before process() needs it.
PatchNxKernel::PatchNxKernel(const void* command_queue, int first_index, int patch_count,
                             const std::shared_ptr<PatchKernelImpl>& impl,
                             const std::shared_ptr<TextureHolder>& source,
                             const std::shared_ptr<TextureHolder>& image, bool wait_until_completed,
                             const std::string& library_path)
    : morvanta::Kernel(command_queue, "kernel_morvanta_patch_windows", source, image, false,
                       library_path)
    , m_impl(impl)
    , m_firstIndex(first_index)
    , m_patchCount(patch_count)
    , m_storeWaits(wait_until_completed) {
    prepare_textures();
}

PatchNxKernel::~PatchNxKernel() = default;

// Fills the shared texture list. Each pass calls it on construction: once the list holds as many
// textures as patch_count() it returns at once, otherwise it appends to what is there.
void PatchNxKernel::prepare_textures() {
    PatchKernelImpl& impl = *m_impl;
    try {
        const std::uint64_t count = impl.patch_count();
        if (impl.textures.size() >= count || !impl.bundle) {
            return;
        }
        const float balance = impl.patch.size_balance.mapped();
        const std::vector<std::uint64_t> sizes = impl.bundle->sizes();
        std::uint64_t sum = 0;
        for (std::size_t k = 0; k < sizes.size(); ++k) {
            // The sum turns the class weights into shares of the count. For 10 patches, a balance
            // of 0.5 and three classes without jitter, the sum is 10 + 5 + 0 = 15; the shares are
            // 100 / 15 and 50 / 15, so up to 6 pictures come from the smallest class, 3 from the
            // next and none from the third.
            sum += static_cast<std::uint64_t>(
                std::floor(size_class_weight(balance, k) * static_cast<float>(count)));
        }
        if (sum == 0) {
            return;
        }
        const bool jitter = impl.amount_jitter && !impl.freeze;
        for (std::size_t k = 0; k < sizes.size() && impl.textures.size() < count; ++k) {
            const std::uint64_t size = sizes[k];
            // With jitter each class scales its share by its own draw between half the count and
            // the count, so the mix of sizes varies too.
            const std::uint64_t h =
                jitter ? static_cast<std::uint64_t>(patch_random_engine().draw([&](PatchDraws& d) {
                    return d.uniform_int(static_cast<std::int64_t>(count / 2),
                                         static_cast<std::int64_t>(count));
                }))
                       : count;
            const float share = size_class_weight(balance, k) * static_cast<float>(h * count) /
                                static_cast<float>(sum);
            const std::uint64_t take = std::min<std::uint64_t>(
                static_cast<std::uint64_t>(std::floor(share)), impl.bundle->image_count(size));
            // This also covers a class without pictures, whose image_count of 0 would wrap around
            // in the subtraction below.
            if (take == 0) {
                continue;
            }
            const auto last = static_cast<std::int64_t>(impl.bundle->image_count(size) - 1);
            for (std::uint64_t i = 0; i < take && impl.textures.size() < count; ++i) {
                const std::uint64_t slot = impl.textures.size();
                // Pictures are drawn independently, so one may come up more than once. When
                // frozen, the draw still takes place and is then passed to the parameter cache
                // with the slot, the texture's place in the shared list.
                std::int64_t v = patch_random_engine().draw(
                    [&](PatchDraws& d) { return d.uniform_int(0, last); });
                if (impl.freeze) {
                    v = patch_params_cache::lock_patch_index(get_patch_params_cache(), v,
                                                             impl.patch, slot);
                }
                // A negative index would become a huge one in the unsigned cast, so it is raised
                // to 0.
                const auto index = static_cast<std::uint64_t>(std::max<std::int64_t>(v, 0));
                const auto& image = impl.bundle->get_image(size, index);
                // A missing or undecodable picture is skipped, which leaves the list shorter.
                // process() allows for that by wrapping its index around the list.
                if (!image) {
                    dev_trace("PatchNxKernel error: patch size: %i with index: %i is null",
                              static_cast<int>(size), static_cast<int>(v));
                    continue;
                }
                auto texture =
                    patch_cache::get_texture(get_patch_cache(), get_command_queue(), image, index);
                if (!texture) {
                    dev_trace("PatchNxKernel error: patch texture size: %i with index: %i is null",
                              static_cast<int>(size), static_cast<int>(v));
                    continue;
                }
                impl.textures.push_back(std::move(texture));
            }
        }
    } catch (const std::exception& e) {
        dev_trace(" **** PATCH cache error: %s", e.what());
    }
}

patch_params_t PatchNxKernel::make_patch_params() {
    PatchKernelImpl& impl = *m_impl;
    const states::PatchState& patch = impl.patch;
    patch_params_t params{};
    impl.negatives_left -= 1;
    params.inverse = impl.negatives_left > 0 ? 1u : 0u;
    std::array<float, 8> offsets{};
    // The order of the draws fixes which random number ends up where, so reordering them changes
    // the result. Both scale factors are drawn even for an axis that keeps scale 1, while the
    // angle is drawn only when rotation is on.
    patch_random_engine().draw([&](PatchDraws& d) {
        params.position[0] = d.position();
        params.position[1] = d.position();
        const float o = d.opacity_factor();
        const float s_x = d.scale_factor();
        const float s_y = d.scale_factor();
        for (float& offset : offsets) {
            offset = d.warp_offset();
        }
        const float scale = patch.scale.mapped();
        params.scale[0] = patch.scale_horizontal ? s_x * scale : 1.0f;
        params.scale[1] = patch.scale_vertical ? s_y * scale : 1.0f;
        // Left at zero here: apply_viewport fills it in from the size of the destination.
        params.viewport_scale = 0.0f;
        params.angle = patch.rotate ? d.angle() : 0.0f;
        params.opacity = o * patch.opacity.mapped();
        params.chromaticity = patch.chromaticity.mapped();
        const std::array<float, 9> warp = make_warp_matrix(offsets, patch.warp);
        std::copy(warp.begin(), warp.end(), params.warp);
        const std::int64_t flip = d.flip();
        // Bit 0 flips horizontally and bit 1 vertically, so 3 flips both ways.
        params.flip_horizontal = (flip & 1) != 0 ? 1u : 0u;
        params.flip_vertical = (flip & 2) != 0 ? 1u : 0u;
    });
    return params;
}

void PatchNxKernel::apply_viewport(patch_params_t& params) const {
    float origin[2] = {0.0f, 0.0f};
    float size[2] = {1.0f, 1.0f};
    if (const auto viewport = get_viewport()) {
        origin[0] = viewport->get_origin().x;
        origin[1] = viewport->get_origin().y;
        // An empty region has no tile to draw into; keep the division finite.
        size[0] = std::max(viewport->get_size().x, 1e-6f);
        size[1] = std::max(viewport->get_size().y, 1e-6f);
    }
    const auto image = get_destination();
    const float w = image ? static_cast<float>(image->get_width()) : 0.0f;
    const float h = image ? static_cast<float>(image->get_height()) : 0.0f;
    // Each kind's own reference frame; a non-positive one would divide by zero.
    const float r = m_impl->patch.extent > 0 ? static_cast<float>(m_impl->patch.extent) : 3840.0f;
    // Positions go from fractions of the full frame to fractions of the visible region: with an
    // origin of 0.5 and a size of 0.5, 0.75 becomes 0.5, and 0.25 becomes -0.5, left of the image.
    params.position[0] = (params.position[0] - origin[0]) / size[0];
    params.position[1] = (params.position[1] - origin[1]) / size[1];
    // One scale for both axes, taken from the region's smaller side, so it is at least as large as
    // f below and the window built from it does not come out too tight. For 1920 x 1080 texels
    // showing the full width and half the height, with a reference of 3840, it is 1 while f is
    // 0.5625.
    params.viewport_scale = std::max(w / r, h / r) / std::min(size[0], size[1]);
    const float f = std::max(w / size[0] / r, h / size[1] / r);
    params.scale[0] *= f;
    params.scale[1] *= f;
}

void PatchNxKernel::process() {
    m_wrote = false;
    PatchKernelImpl& impl = *m_impl;
    const std::shared_ptr<TextureHolder> image = get_destination();
    const std::shared_ptr<TextureHolder> source = get_source();
    const int width = static_cast<int>(image->get_width());
    const int height = static_cast<int>(image->get_height());
    std::vector<std::shared_ptr<TextureHolder>> textures;
    std::vector<patch_params_t> records;
    std::vector<PatchWindow> boxes;
    for (int i = 0; i < m_patchCount; ++i) {
        // g counts patches across the passes, so a later pass goes on through the texture list
        // where the earlier one stopped.
        const auto g = static_cast<std::uint64_t>(m_firstIndex + i);
        std::shared_ptr<TextureHolder> texture;
        // An empty list cannot serve the modulo below, so a one-texel placeholder stands in.
        if (impl.textures.empty()) {
            if (!impl.placeholder) {
                TextureDesc desc;
                desc.width = 1;
                desc.height = 1;
                desc.label = "patch placeholder";
                impl.placeholder = TextureHolder::Make(get_command_queue(), desc);
            }
            texture = impl.placeholder;
        } else {
            texture = impl.textures[g % impl.textures.size()];
        }

        // Drawn before the patch can be dropped, so one that falls outside the image still uses up
        // its random numbers and its step of the inverse countdown.
        patch_params_t params = make_patch_params();
        if (impl.freeze) {
            // Per patch, not per texture slot: patches that share a picture keep places of
            // their own.
            params = patch_params_cache::lock_patch_params(get_patch_params_cache(), params,
                                                           impl.patch, g);
            // Taken from the current state after the lock, so a frozen patch follows changes to
            // these two settings, without the random opacity factor.
            params.opacity = impl.patch.opacity.mapped();
            params.chromaticity = impl.patch.chromaticity.mapped();
        }
        // Comes after the lock, so that what goes into the parameter cache is in full-frame terms
        // and does not depend on the viewport of this render.
        apply_viewport(params);
        const PatchWindow box =
            patch_footprint(params, static_cast<int>(texture->get_width()),
                            static_cast<int>(texture->get_height()), width, height);
        if (box.width == 0) {
            continue;
        }
        // The three lists grow together: index k means the same patch in textures, records and
        // boxes, which the dispatches below rely on.
        textures.push_back(std::move(texture));
        records.push_back(params);
        boxes.push_back(box);
    }
    // The kernels take a mask argument in any case, so one texel stands in when the options gave
    // none.
    if (!impl.damage_mask) {
        impl.damage_mask = one_texel_like(get_command_queue(), image, "damage mask");
    }
    // m_wrote stays false here, which tells PatchKernel::draw that its source has still not been
    // copied to the destination.
    if (records.empty()) {
        return;
    }
    const auto buffer = [&](const void* values, std::size_t bytes) {
        auto memory = MemoryHolder::Make(get_command_queue(), values, bytes, 1);
        impl.params_buffers.push_back(memory);
        return memory;
    };
    // Binds what both forms share: the pictures of patches [first, first + count), their
    // records and the mask.
    const auto bind_patches = [&](CommandEncoder& encoder, std::size_t first, std::size_t count,
                                  const std::shared_ptr<MemoryHolder>& params) {
        // Kernel arguments must all be set before a dispatch, so slots beyond count repeat the
        // first picture; with a count of 1 they all hold the same one. The count in slot 9 says
        // how many are real.
        for (std::size_t k = 0; k < kPatchesPerPass; ++k) {
            encoder.set(textures[first + (k < count ? k : 0)], static_cast<int>(2 + k));
        }
        encoder.set(params, 8);
        encoder.set(static_cast<std::int32_t>(count), 9);
        encoder.set(impl.damage_mask, 10);
    };
    // Patches [first, first + count) over all of the image, read from the source.
    const auto draw_frame = [&](std::size_t first, std::size_t count, bool wait) {
        std::vector<std::array<std::int32_t, 4>> edges;
        for (std::size_t k = first; k < first + count; ++k) {
            const PatchWindow& b = boxes[k];
            // Left, top, right and bottom, the last two one past the box.
            edges.push_back({b.x, b.y, b.x + b.width, b.y + b.height});
        }
        const auto params = buffer(records.data() + first, sizeof(patch_params_t) * count);
        const auto edge_buffer = buffer(edges.data(), sizeof edges[0] * edges.size());
        Kernel frame(get_command_queue(), "kernel_morvanta_patch_frame", source, image, wait,
                     get_library_path());
        frame.execute([&](CommandEncoder& encoder) {
            encoder.set(source, 0);
            encoder.set(image, 1);
            bind_patches(encoder, first, count, params);
            encoder.set(edge_buffer, 11);
            // A work-item handles a run of kPatchRun texels, and rounding up keeps the partial run
            // at the right edge.
            return CommandEncoder::Size{(image->get_width() + kPatchRun - 1) / kPatchRun,
                                        image->get_height(), 1};
        });
    };
    // Copies the tile back into the image. The tile may still be null or be replaced later, so
    // each execute binds the current one again.
    Kernel store(get_command_queue(), "kernel_morvanta_patch_windows_store", impl.tile, image,
                 false, get_library_path());
    // Patches [first, first + count) in place over the runs of the cover of their boxes.
    const auto draw_windows = [&](std::size_t first, std::size_t count, bool wait) {
        const std::vector<std::array<std::int32_t, 4>> runs = window_runs(
            std::vector<PatchWindow>(boxes.begin() + first, boxes.begin() + first + count));
        // Rows of a fixed width, so that a tile made for one pass serves the next ones.
        constexpr std::size_t kTileWidth = 2048;
        const std::size_t tile_height = (runs.size() * kPatchRun + kTileWidth - 1) / kTileWidth;
        // The tile grows when a pass needs more rows and is otherwise reused. The rows needed are
        // the runs' texels divided by the tile width, rounded up: 5000 texels need 3 rows of 2048.
        if (!impl.tile || impl.tile->get_height() < tile_height) {
            TextureDesc desc = image->get_desc();
            desc.width = kTileWidth;
            desc.height =
                std::max<std::size_t>(tile_height, impl.tile ? impl.tile->get_height() : 0);
            desc.label = "patch window";
            impl.tile = TextureHolder::Make(get_command_queue(), desc);
        }
        const auto params = buffer(records.data() + first, sizeof(patch_params_t) * count);
        const auto run_buffer = buffer(runs.data(), sizeof runs[0] * runs.size());
        const auto run_count = static_cast<std::int32_t>(runs.size());
        // A work-item per run, a tile row's runs to a row.
        constexpr std::size_t kAcross = kTileWidth / kPatchRun;
        const CommandEncoder::Size extent{std::min(runs.size(), kAcross),
                                          (runs.size() + kAcross - 1) / kAcross, 1};
        // Drawing in place takes two dispatches: this one reads the image and writes the tile, and
        // the store then reads the tile and writes the image. Neither reads and writes the same
        // texture, and both cover the same extent so that the runs line up.
        execute([&](CommandEncoder& encoder) {
            encoder.set(image, 0);
            encoder.set(impl.tile, 1);
            bind_patches(encoder, first, count, params);
            encoder.set(run_buffer, 11);
            encoder.set(run_count, 12);
            return extent;
        });
        store.set_wait_completed(wait);
        store.execute([&](CommandEncoder& encoder) {
            encoder.set(impl.tile, 0);
            encoder.set(image, 1);
            encoder.set(run_buffer, 2);
            encoder.set(run_count, 3);
            return extent;
        });
    };
    // A float texel holds what a patch leaves as it is; a narrower format rounds it before the
    // next patch, as only a dispatch per patch does.
    const bool together = image->get_pixel_format() == TextureDesc::PixelFormat::rgba32float;
    // Four patches on rgba32float take one step; on another format they take four steps of one
    // patch each.
    const std::size_t step = together ? records.size() : 1;
    for (std::size_t first = 0; first < records.size(); first += step) {
        const bool wait = m_storeWaits && first + step >= records.size();
        // The first step draws over the whole frame when the source is a separate texture, which
        // also carries the untouched texels across. Later steps must build on what is already in
        // the image, so they work in place.
        if (source != image && first == 0) {
            draw_frame(first, step, wait);
        } else {
            draw_windows(first, step, wait);
        }
        // Set inside the loop, so an exception in a later step still leaves the earlier drawing on
        // record.
        m_wrote = true;
    }
}

} // namespace impl

PatchKernel::PatchKernel(const void* command_queue, const states::PatchState& patch,
                         const std::shared_ptr<PatchBundle>& bundle, const PatchOptions& options,
                         const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination,
                         bool wait_until_completed, const std::string& library_path)
    : PassKernel(command_queue, source, destination, wait_until_completed, library_path)
    , m_impl(std::make_shared<impl::PatchKernelImpl>()) {
    m_impl->bundle = bundle;
    m_impl->amount_jitter = options.amount_jitter;
    m_impl->freeze = options.freeze;
    m_impl->damage_mask = options.damage_mask;
    // Must come after the options are stored, because patch_count(), which it calls, reads the
    // freeze flag.
    set_patch_state(patch);
}

PatchKernel::~PatchKernel() = default;

void PatchKernel::set_patch_state(const states::PatchState& patch) {
    // The new state goes in first, since patch_count() below reads it. Clearing the textures makes
    // the next pass choose pictures for that state.
    m_impl->patch = patch;
    m_impl->textures.clear();
    m_impl->negatives_left = static_cast<int>(m_impl->patch.negative_balance.mapped() *
                                              static_cast<float>(m_impl->patch_count()));
}

void PatchKernel::copy(const std::shared_ptr<TextureHolder>& from, bool wait) {
    if (from != get_destination()) {
        // Runs a separate plain PassKernel, so this class's process() is not entered again.
        PassKernel(get_command_queue(), from, get_destination(), wait, "").process();
    }
}

void PatchKernel::process() {
    // A false result means that nothing has reached the destination, so the source is copied as it
    // is and the destination still gets a picture.
    if (!draw()) {
        copy(get_source(), get_wait_completed());
    }
}

bool PatchKernel::draw() {
    m_log.clear();
    const std::uint64_t count = m_impl->patch_count();
    std::uint64_t n = count;
    if (m_impl->amount_jitter && !m_impl->freeze) {
        // The actual number lies at most 10 below the count: 50 gives 40 to 50, and 6 gives 0 to
        // 6. The draw comes from an engine of its own, apart from the one that places the patches.
        n = static_cast<std::uint64_t>(impl::count_random_engine().draw([&](impl::PatchDraws& d) {
            return d.uniform_int(static_cast<std::int64_t>(count > 10 ? count - 10 : 0),
                                 static_cast<std::int64_t>(count));
        }));
    }
    const std::shared_ptr<TextureHolder> source = get_source();
    const std::shared_ptr<TextureHolder> destination = get_destination();
    if (n == 0 || count == 0 || !m_impl->bundle || m_impl->bundle->sizes().empty()) {
        return false;
    }

    const std::vector<std::string> plan = impl::patch_pass_plan(n);
    // The first pass that draws copies the source on the way, where it can read it as it is.
    const bool on_the_way = source && source != destination &&
                            source->get_width() == destination->get_width() &&
                            source->get_height() == destination->get_height() &&
                            source->get_pixel_format() == destination->get_pixel_format();
    // With a differing size or format the copy converts first, and the passes then draw in place
    // on the destination.
    if (!on_the_way) {
        copy(source, false);
    }
    // Holds the source until a pass has written, then the destination. That switch makes later
    // passes draw in place instead of starting again from the bare source.
    std::shared_ptr<TextureHolder> from = on_the_way ? source : destination;
    int first = 0;
    for (std::size_t p = 0; p < plan.size(); ++p) {
        // For 14 patches, passes 0 and 1 take 6 and pass 2 takes 2. When n divides evenly the plan
        // has no further pass, so the remainder of 0 is not used.
        const int patches = p < n / 6 ? 6 : static_cast<int>(n % 6);
        // Declared outside the try block so that the handlers can still ask it what was drawn; it
        // is empty if the constructor threw.
        std::optional<impl::PatchNxKernel> pass;
        // A pass that failed after its first dispatch has drawn on the destination all the same.
        const auto note_drawn = [&] {
            if (pass && pass->wrote_image()) {
                from = destination;
            }
        };
        try {
            // The queue keeps the passes in order; only the last one waits, when asked to.
            const bool wait = get_wait_completed() && p + 1 == plan.size();
            pass.emplace(get_command_queue(), first, patches, m_impl, from, destination, wait,
                         get_library_path());
            pass->set_viewport(get_viewport());
            pass->process();
            note_drawn();
            // Reached only when the pass succeeded: the log leaves out failed passes, and the pass
            // after a failed one starts from the same patch index.
            m_log.push_back(plan[p]);
            first += patches;
        } catch (const std::exception& e) {
            note_drawn();
            if (patches == 6) {
                dev_trace("PatchKernel one_stage_kernel_name: %s, error: %s", plan[p].c_str(),
                          e.what());
            } else {
                dev_trace("PatchKernel kernel_name: %s kernel_number = %i error: %s",
                          plan[p].c_str(), patches, e.what());
            }
        } catch (...) {
            note_drawn();
            dev_trace("PatchNxKernel unknown error on: %s", plan[p].c_str());
        }
    }
    return from == destination;
}

} // namespace morvanta
