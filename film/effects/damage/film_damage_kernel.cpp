/*
 * Draws the enabled damage kinds one after another, so that each lands on top of those before it.
 * process works on a copy of the kinds, scales each by the record's overall sliders and gives it
 * to a short-lived PatchKernel. The first successful draw moves the picture from source to
 * destination, and later ones stay there. If none draws, the inherited pass makes the copy.
 */
#include "film/effects/damage/film_damage_kernel.h"

#include "core/states/hash.h"
#include "film/resources/patch_repo.h"
#include "gpu/kernels/patch_kernel.h"
#include "gpu/opencl/texture_holder.h"

namespace morvanta {

FilmDamageKernel::FilmDamageKernel(const void* command_queue, const states::FilmDamage& record,
                                   const std::shared_ptr<TextureHolder>& source,
                                   const std::shared_ptr<TextureHolder>& destination,
                                   bool wait_until_completed, const std::string& library_path)
    : PassKernel(command_queue, source, destination, wait_until_completed, library_path)
    , m_record(record) {}

FilmDamageKernel::~FilmDamageKernel() = default;

void FilmDamageKernel::set_state(const states::FilmDamage& record) {
    m_record = record;
}

void FilmDamageKernel::set_overscan_mask(const std::shared_ptr<TextureHolder>& mask) {
    damage_mask = mask;
}

void FilmDamageKernel::process() {
    m_log.clear();
    const states::FilmDamage& damage = m_record;
    // A copy: the record's list is guarded by its own lock.
    const std::vector<states::PatchState> kinds = damage.damage_types();
    // Run in place, the picture is already where it belongs. The call names PassKernel because a
    // plain process() would come back to this override.
    const auto copy_through = [this] {
        if (get_source() != get_destination()) {
            PassKernel::process();
        }
    };
    if (!damage.enabled || kinds.empty()) {
        copy_through();
        return;
    }
    const auto& repo = patch_repo();
    // Remembers whether the mask is this run's own. Only then is it cleared at the end; one left
    // behind would pass for the chain's mask in the next run.
    const bool made_mask = !damage_mask;
    if (made_mask) {
        TextureDesc desc = get_source()->get_desc();
        desc.width = 1;
        desc.height = 1;
        desc.label = "damage mask";
        damage_mask = TextureHolder::Make(get_command_queue(), desc);
    }
    const PatchOptions options{damage.amount_jitter, damage.freeze, damage_mask};
    const float opacity = damage.opacity.mapped();
    const float chromaticity = damage.chromaticity.mapped();
    const float total = damage.total_amount.mapped();

    // The first kind that draws reads the source (copying it on the way); the others draw on
    // the destination in place.
    const std::shared_ptr<TextureHolder> destination = get_destination();
    std::shared_ptr<TextureHolder> current = get_source();
    bool drawn = false;
    try {
        for (const states::PatchState& stored : kinds) {
            if (!stored.enabled) {
                continue;
            }
            const std::shared_ptr<PatchBundle> bundle = get_bundle(*repo, fnv1a_64(stored.id));
            // A kind whose bundle is not found is skipped and leaves no log entry.
            if (!bundle) {
                continue;
            }
            states::PatchState kind = with_definition(stored, bundle->definition());
            // Scales the local kind, never the stored record, so repeated runs do not compound. A
            // value of 80 with a mapped slider of 0.5 becomes 40.
            kind.opacity.value *= opacity;
            kind.chromaticity.value *= chromaticity;
            kind.amount.value *= total;
            PatchKernel patches(get_command_queue(), kind, bundle, options, current, destination,
                                get_wait_completed(), get_library_path());
            patches.set_viewport(get_viewport());
            // The input changes only after a successful draw. If the first kind draws nothing, the
            // second still reads the source rather than a destination not yet written.
            if (patches.draw()) {
                current = destination;
                drawn = true;
            }
            m_log.emplace_back(kind.id, patches.dispatch_log());
        }
    } catch (...) {
        // The temporary mask must go on failure as well, before the same exception is passed on to
        // the caller.
        if (made_mask) {
            damage_mask.reset();
        }
        throw;
    }
    if (made_mask) {
        damage_mask.reset();
    }
    if (!drawn) {
        copy_through();
    }
}

} // namespace morvanta
