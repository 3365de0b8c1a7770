// Draws the patches of one damage kind (dust, hairs or scratches) over an image in passes of up
// to six (logged "kernel_morvanta_patch_windows x1" ... "x6"): the first pass that draws reads
// the source and writes the whole destination, the patches drawn on the way; the later ones draw
// on the destination over their patches' boxes only (film/effects/damage/FilmDamage.cl):
// how many, which bank pictures, and each patch's place, size, turn, warp, flip and polarity are
// drawn from the patch random sources, or taken from the frozen-choice cache while frozen.
// One object runs on one thread; the caches and random sources it shares are locked.
#pragma once

#include "core/states/film_damage.h"
#include "film/resources/patch_bundle.h"
#include "gpu/framework/pass_kernel.h"
#include "gpu/kernels/patch_params.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace morvanta {

struct MemoryHolder;

struct PatchOptions {
    bool amount_jitter = true;
    // Locks the random choices (patch_params_cache).
    bool freeze = false;
    // Multiplies every patch sample when larger than 1 x 1; may be empty.
    std::shared_ptr<TextureHolder> damage_mask;
};

namespace impl {

// The most patches one kind draws: the amount slider's top (128) times the top of "Total
// Amount" (1.5). Larger stored amounts are held to it.
inline constexpr std::uint64_t kMaxPatchCount = 192;
// The patches one pass draws (the pictures its kernel takes).
inline constexpr std::size_t kPatchesPerPass = 6;

// Shared by the passes of one render of one kind.
struct PatchKernelImpl {
    // Already multiplied by the global damage values.
    states::PatchState patch;
    std::shared_ptr<PatchBundle> bundle;
    bool amount_jitter = true;
    bool freeze = false;
    std::shared_ptr<TextureHolder> damage_mask;
    // The decoded pictures chosen for this render, in slot order.
    std::vector<std::shared_ptr<TextureHolder>> textures;
    // Kept alive until the render's last pass has run.
    std::vector<std::shared_ptr<MemoryHolder>> params_buffers;
    std::shared_ptr<TextureHolder> placeholder;
    // Holds a pass's windows between its two kernels; grown when they do not fit.
    std::shared_ptr<TextureHolder> tile;
    int negatives_left = 0;

    // floor(amount x (freeze ? 1 : amount_factor)), within [0, kMaxPatchCount].
    std::uint64_t patch_count() const;
};

// The names of the passes for n patches: n / 6 six-patch passes, then one of the rest.
std::vector<std::string> patch_pass_plan(std::uint64_t n);
// The patch count a pass name of patch_pass_plan carries.
int patch_pass_count(const std::string& name);

// The texels of a texture that one patch can change: the box its kernel test lets through, a
// little wider, within the texture. Empty when it misses the texture.
struct PatchWindow {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
PatchWindow patch_window(const patch_params_t& params, int patch_width, int patch_height, int width,
                         int height);
// The texels of the window the moved picture can reach (its corners carried back through the
// warp, turn and scale, with a margin for the kernel's rounding): the only ones the patch can
// change. The whole window where the warp sends part of the picture to infinity, and for an
// overlay patch, which covers its window.
PatchWindow patch_footprint(const patch_params_t& params, int patch_width, int patch_height,
                            int width, int height);
// Rectangles that cover every texel of the windows once, none outside them, row band by row band
// from the top and left to right in each.
std::vector<PatchWindow> cover_windows(const std::vector<PatchWindow>& windows);

// The texels one work-item of the patch kernels draws, along a row.
inline constexpr std::size_t kPatchRun = 16;
// The runs the window kernels draw for patches with these boxes (at most six): each texel of
// the boxes once, as {x, y, length, bit k set when box k meets the run's rectangle}.
std::vector<std::array<std::int32_t, 4>> window_runs(const std::vector<PatchWindow>& boxes);

// One pass: up to six patches, each texel taking them in order. From a source other than
// `image` (of its size and format) it writes all of `image`, the patches drawn on the way
// (kernel_morvanta_patch_frame); on `image` itself it draws in place over the cover of the
// patches' footprints (kernel_morvanta_patch_windows, then _store). On a format other than
// rgba32float, which rounds between patches, a dispatch per patch. Only the last dispatch waits,
// when asked to: the queue keeps the pass after whatever wrote the image.
class PatchNxKernel : public morvanta::Kernel {
public:
    // Prepares the render's textures (once for all passes, topped up when short).
    PatchNxKernel(const void* command_queue, int first_index, int patch_count,
                  const std::shared_ptr<PatchKernelImpl>& impl,
                  const std::shared_ptr<TextureHolder>& source,
                  const std::shared_ptr<TextureHolder>& image, bool wait_until_completed,
                  const std::string& library_path);
    PatchNxKernel(const void* command_queue, int first_index, int patch_count,
                  const std::shared_ptr<PatchKernelImpl>& impl,
                  const std::shared_ptr<TextureHolder>& image, bool wait_until_completed,
                  const std::string& library_path)
        : PatchNxKernel(command_queue, first_index, patch_count, impl, image, image,
                        wait_until_completed, library_path) {}
    ~PatchNxKernel() override;

    // Draws every patch's choices and binds them before the first dispatch, so that a failure
    // there (traced and thrown again) leaves the texture as it was.
    void process() override;
    using Kernel::process;

    void prepare_textures();
    // One patch's random choices, in the order the random sources are drawn.
    patch_params_t make_patch_params();
    // Places the patch in the texture being drawn (a tile of the full frame with a viewport)
    // and grows it with the frame.
    void apply_viewport(patch_params_t& params) const;

    int first_index() const { return m_firstIndex; }
    int patch_count() const { return m_patchCount; }
    // Whether the last process() wrote the image: a pass from another source whose patches all
    // miss the image dispatches nothing.
    bool wrote_image() const { return m_wrote; }

private:
    std::shared_ptr<PatchKernelImpl> m_impl;
    int m_firstIndex;
    int m_patchCount;
    bool m_storeWaits;
    bool m_wrote = false;
};

} // namespace impl

class PatchKernel : public PassKernel {
public:
    PatchKernel(const void* command_queue, const states::PatchState& patch,
                const std::shared_ptr<PatchBundle>& bundle, const PatchOptions& options,
                const std::shared_ptr<TextureHolder>& source,
                const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                const std::string& library_path);
    ~PatchKernel() override;

    // Replaces the kind's values for the next render; the chosen textures are dropped.
    void set_patch_state(const states::PatchState& patch);

    // Draws the patches from the source into the destination; source and destination may be
    // one texture. The first pass that draws copies the source on the way when the two agree in
    // size and format (else the destination gets a copy first); the later ones draw on the
    // destination in place. Without anything to draw, or when every pass failed, the
    // destination is a copy of the source.
    void process() override;
    using Kernel::process;
    // process() without the copy: false, the destination untouched, when nothing was drawn.
    bool draw();

    // The names of the passes the last process() ran (by their patch count, as
    // patch_pass_plan), in order; failed passes are left out.
    const std::vector<std::string>& dispatch_log() const { return m_log; }
    const std::shared_ptr<impl::PatchKernelImpl>& get_impl() const { return m_impl; }

private:
    void copy(const std::shared_ptr<TextureHolder>& from, bool wait);

    std::shared_ptr<impl::PatchKernelImpl> m_impl;
    std::vector<std::string> m_log;
};

} // namespace morvanta
