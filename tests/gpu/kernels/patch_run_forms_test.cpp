// The damage patch kernels that take sixteen texels per work-item, given the boxes and runs
// their host works out (patch_footprint, window_runs), against the texel-by-texel form over the
// whole frame (a probe kernel, tests/gpu/kernels/patch_probes.cl): turned, warped and flipped
// patches, patches across the frame's edges and from outside a zoomed view, warps that reach
// infinity, a mask and an overlay, on a frame whose width leaves a partial run, in both texture
// storages. A box that misses a texel the patch changes shows here.
#include "gpu/kernels/patch_kernel.h"
#include "gpu/kernels/patch_params.h"
#include "gpu/kernels/warp_matrix.h"
#include "tests/gpu/kernels/device_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace morvanta::test {
namespace {

using opencl::TextureStorage;

constexpr std::size_t kWidth = 45;
constexpr std::size_t kHeight = 31;
// The forms round alike but for the fused products the compiler makes of each; a texel drawn
// or left out wrongly is off by far more.
constexpr float kRounding = 1e-5f;

// Pictures of their own odd sizes; the last two large enough that a warp or a turn moves their
// corners further than the boxes' margin.
constexpr std::array<std::array<int, 2>, 8> kPictures{
    {{9, 7}, {16, 16}, {5, 12}, {13, 13}, {8, 3}, {11, 6}, {34, 26}, {4, 44}}};

struct Patch {
    int picture;
    float x, y;
    float scale_x, scale_y;
    float viewport_scale;
    float angle = 0.0f;
    std::array<float, 9> warp = make_warp_matrix({}, false);
    bool flip_horizontal = false;
    bool flip_vertical = false;
    bool inverse = false;
    bool overlay = false;
};

patch_params_t record(const Patch& p) {
    patch_params_t r{};
    r.position[0] = p.x;
    r.position[1] = p.y;
    r.scale[0] = p.scale_x;
    r.scale[1] = p.scale_y;
    r.viewport_scale = p.viewport_scale;
    r.angle = p.angle;
    std::copy(p.warp.begin(), p.warp.end(), r.warp);
    r.opacity = 0.8f;
    r.chromaticity = 0.6f;
    r.flip_horizontal = p.flip_horizontal ? 1u : 0u;
    r.flip_vertical = p.flip_vertical ? 1u : 0u;
    r.inverse = p.inverse ? 1u : 0u;
    r.overlay = p.overlay ? 1u : 0u;
    return r;
}

// Six patches placed, turned, warped and flipped as the random sources would.
std::vector<Patch> drawn_patches(unsigned seed) {
    std::mt19937 engine(seed);
    std::uniform_real_distribution<float> place(0.1f, 0.9f);
    std::uniform_real_distribution<float> scale(0.4f, 1.4f);
    std::normal_distribution<float> offset(-0.2f, 0.2f);
    std::normal_distribution<float> angle(0.0f, 1.0f);
    std::vector<Patch> patches;
    for (int k = 0; k < 6; ++k) {
        std::array<float, 8> corners{};
        for (float& c : corners) {
            c = offset(engine);
        }
        Patch p{k, place(engine), place(engine), scale(engine), scale(engine), 0.9f};
        p.angle = angle(engine);
        p.warp = make_warp_matrix(corners, true);
        p.flip_horizontal = (k & 1) != 0;
        p.flip_vertical = (k & 2) != 0;
        p.inverse = k == 4;
        patches.push_back(p);
    }
    return patches;
}

void expect_texels_near(const std::vector<float>& fast, const std::vector<float>& reference) {
    ASSERT_EQ(fast.size(), reference.size());
    for (std::size_t i = 0; i < fast.size(); ++i) {
        const std::size_t texel = i / 4;
        ASSERT_NEAR(fast[i], reference[i], kRounding)
            << "texel " << texel % kWidth << "," << texel / kWidth << " channel " << i % 4;
    }
}

TEST(PatchRunForms, FrameAndWindowPassesMatchTheTexelByTexelForm) {
    // The whole window is the box where part of the picture goes to infinity.
    const std::array<float, 9> to_infinity{1, 0, -1.5f, 0, 1, 0, 0, 0, 1};
    Patch zero{3, 0.5f, 0.5f, 1.0f, 1.0f, 0.9f};
    zero.warp = {};
    Patch under_infinity{1, 0.45f, 0.5f, 1.2f, 1.1f, 0.9f};
    under_infinity.warp = to_infinity;
    Patch inverse{3, 0.3f, 0.1f, 0.9f, 0.9f, 0.9f};
    inverse.inverse = true;
    Patch overlay{4, 0.6f, 0.4f, 1.1f, 0.8f, 0.9f};
    overlay.overlay = true;
    // Top corners pulled in and down, turned a little: no symmetry hides a mistaken flip or
    // turn.
    std::vector<Patch> keystones;
    for (int k = 0; k < 4; ++k) {
        Patch p{6, 0.5f, 0.5f, 0.45f, 0.4f, 0.35f};
        p.angle = 0.35f * static_cast<float>(k - 1);
        p.warp = make_warp_matrix({0.3f, 0.4f, 0.1f, 0.3f, 0.0f, -0.1f, 0.0f, 0.05f}, true);
        p.flip_horizontal = (k & 1) != 0;
        p.flip_vertical = (k & 2) != 0;
        keystones.push_back(p);
    }
    const struct {
        const char* name;
        std::vector<Patch> patches;
        bool mask = false;
    } cases[] = {
        {"upright, inside and across the edges",
         {{0, 0.5f, 0.5f, 0.9f, 0.7f, 0.8f},
          {1, 0.02f, 0.4f, 1.3f, 1.3f, 0.6f},
          {2, 0.97f, 0.95f, 0.8f, 1.1f, 1.0f},
          inverse}},
        {"turned, warped and flipped", drawn_patches(7)},
        {"turned, warped and flipped, under a mask", drawn_patches(8), true},
        {"from outside a zoomed view",
         {{5, -0.08f, 0.5f, 2.0f, 2.0f, 3.0f},
          {1, 1.06f, 0.3f, 2.5f, 1.5f, 3.0f},
          {2, 0.5f, -0.1f, 3.0f, 3.0f, 3.0f},
          {0, 0.45f, 0.55f, 2.5f, 2.5f, 3.0f}}},
        // Scales that put no texel on a picture texel's edge, where rounding alone decides.
        {"enlarged past their windows",
         {{4, 0.5f, 0.5f, 7.3f, 8.6f, 0.9f}, {2, 0.1f, 0.9f, 6.2f, 9.1f, 0.9f}}},
        {"warps that reach infinity, and the all-zero record", {under_infinity, zero}},
        {"a large keystone, turned and flipped", keystones},
        {"large pictures turned both ways",
         {{7, 0.3f, 0.5f, 0.7f, 0.6f, 0.35f, 0.6f},
          {6, 0.6f, 0.5f, 0.5f, 0.3f, 0.5f, 0.7f},
          {6, 0.4f, 0.4f, 0.3f, 0.5f, 0.5f, -1.1f}}},
        {"an overlay over a patch", {{0, 0.55f, 0.45f, 1.0f, 1.0f, 0.9f}, overlay}},
    };
    for (const TextureStorage storage : {TextureStorage::buffers, TextureStorage::images}) {
        const DeviceProgram& p = DeviceProgram::get({}, storage);
        ASSERT_EQ(p.error(), "");
        const std::vector<float> frame = random_texels(kWidth, kHeight, 0.0f, 1.0f, 3);
        const Mem source = p.image2d(kWidth, kHeight, frame);
        std::vector<Mem> pictures;
        for (std::size_t i = 0; i < kPictures.size(); ++i) {
            const auto [w, h] = kPictures[i];
            pictures.push_back(p.image2d(w, h, random_texels(w, h, 0.0f, 1.0f, 10 + unsigned(i))));
        }
        const Mem no_mask = p.image2d(1, 1, {1, 1, 1, 1});
        const Mem mask = p.image2d(kWidth, kHeight, random_texels(kWidth, kHeight, 0.0f, 1.0f, 4));
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) +
                         (storage == TextureStorage::buffers ? ", buffers" : ", images"));
            const Mem& damage_mask = c.mask ? mask : no_mask;
            // Every patch for the reference; the fast forms take those whose boxes are not
            // empty, as the host hands them over.
            std::vector<patch_params_t> all;
            std::vector<patch_params_t> drawn;
            std::vector<const Mem*> all_pictures;
            std::vector<const Mem*> drawn_pictures;
            std::vector<impl::PatchWindow> boxes;
            for (const Patch& patch : c.patches) {
                const patch_params_t r = record(patch);
                const auto [w, h] = kPictures[patch.picture];
                all.push_back(r);
                all_pictures.push_back(&pictures[patch.picture]);
                const impl::PatchWindow box = impl::patch_footprint(r, w, h, kWidth, kHeight);
                if (box.width > 0) {
                    drawn.push_back(r);
                    drawn_pictures.push_back(&pictures[patch.picture]);
                    boxes.push_back(box);
                }
            }
            ASSERT_FALSE(drawn.empty());
            const auto patch_args = [&](const std::vector<const Mem*>& chosen,
                                        const std::vector<patch_params_t>& records,
                                        const Mem& params) {
                std::vector<Arg> args;
                for (std::size_t k = 0; k < 6; ++k) {
                    args.push_back(arg(*chosen[k < chosen.size() ? k : 0]));
                }
                args.push_back(arg(params));
                args.push_back(arg(static_cast<std::int32_t>(records.size())));
                args.push_back(arg(damage_mask));
                return args;
            };
            const auto with = [](std::vector<Arg> head, const std::vector<Arg>& tail) {
                head.insert(head.end(), tail.begin(), tail.end());
                return head;
            };

            const Mem all_params = p.buffer(all);
            const Mem reference = p.image2d(kWidth, kHeight, {});
            ASSERT_TRUE(p.run(
                "probe_patches_texel", {kWidth, kHeight},
                with({arg(source), arg(reference)}, patch_args(all_pictures, all, all_params))));
            const std::vector<float> expected = p.read_image(reference, kWidth, kHeight);
            ASSERT_NE(expected, frame);

            const Mem drawn_params = p.buffer(drawn);
            std::vector<std::array<std::int32_t, 4>> edges;
            for (const impl::PatchWindow& b : boxes) {
                edges.push_back({b.x, b.y, b.x + b.width, b.y + b.height});
            }
            const Mem edge_buffer = p.buffer(edges);
            const Mem frame_pass = p.image2d(kWidth, kHeight, {});
            std::vector<Arg> frame_args = with({arg(source), arg(frame_pass)},
                                               patch_args(drawn_pictures, drawn, drawn_params));
            frame_args.push_back(arg(edge_buffer));
            ASSERT_TRUE(p.run("kernel_morvanta_patch_frame",
                              {(kWidth + impl::kPatchRun - 1) / impl::kPatchRun, kHeight},
                              frame_args));
            {
                SCOPED_TRACE("frame pass");
                expect_texels_near(p.read_image(frame_pass, kWidth, kHeight), expected);
            }

            const std::vector<std::array<std::int32_t, 4>> runs = impl::window_runs(boxes);
            const Mem run_buffer = p.buffer(runs);
            const auto run_count = static_cast<std::int32_t>(runs.size());
            constexpr std::size_t kTileWidth = 64;
            const Mem tile = p.image2d(
                kTileWidth, (runs.size() * impl::kPatchRun + kTileWidth - 1) / kTileWidth, {});
            const Mem image = p.image2d(kWidth, kHeight, frame);
            std::vector<Arg> window_args =
                with({arg(image), arg(tile)}, patch_args(drawn_pictures, drawn, drawn_params));
            window_args.push_back(arg(run_buffer));
            window_args.push_back(arg(run_count));
            // A tile row's runs to a row of work-items, and a whole row more, as a dispatch in
            // whole blocks has.
            constexpr std::size_t kAcross = kTileWidth / impl::kPatchRun;
            const std::vector<std::size_t> items{kAcross + 3,
                                                 (runs.size() + kAcross - 1) / kAcross + 1};
            ASSERT_TRUE(p.run("kernel_morvanta_patch_windows", items, window_args));
            ASSERT_TRUE(p.run("kernel_morvanta_patch_windows_store", items,
                              {arg(tile), arg(image), arg(run_buffer), arg(run_count)}));
            {
                SCOPED_TRACE("window pass");
                expect_texels_near(p.read_image(image, kWidth, kHeight), expected);
            }
        }
    }
}

// The runs hold each texel of the boxes once, and only those, whatever their overlaps.
TEST(PatchRunForms, WindowRunsCoverTheBoxesOnce) {
    const std::vector<impl::PatchWindow> boxes{{0, 0, 40, 3}, {10, 1, 5, 6}, {33, 2, 17, 2}};
    std::vector<int> counted(64 * 8, 0);
    for (const auto& [x, y, n, mask] : impl::window_runs(boxes)) {
        ASSERT_GE(n, 1);
        ASSERT_LE(n, static_cast<int>(impl::kPatchRun));
        for (int i = 0; i < n; ++i) {
            ++counted[y * 64 + x + i];
            // The run lists every box holding its texels.
            for (std::size_t k = 0; k < boxes.size(); ++k) {
                const impl::PatchWindow& b = boxes[k];
                if (x + i >= b.x && x + i < b.x + b.width && y >= b.y && y < b.y + b.height) {
                    EXPECT_NE(mask & (1 << k), 0) << x + i << "," << y << " box " << k;
                }
            }
        }
    }
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 64; ++x) {
            const bool inside = std::ranges::any_of(boxes, [&](const impl::PatchWindow& b) {
                return x >= b.x && x < b.x + b.width && y >= b.y && y < b.y + b.height;
            });
            EXPECT_EQ(counted[y * 64 + x], inside ? 1 : 0) << x << "," << y;
        }
    }
}

} // namespace
} // namespace morvanta::test
