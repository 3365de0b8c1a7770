/*
 * Builds a LUT from an encoded square image, asking the store of converted LUTs first. On a miss
 * the payload is decoded to a square texture, converted to the target type and handed to the store
 * before it is returned. Standard exceptions on the way become error results.
 */
#include "gpu/kernels/profile_lut.h"

#include "gpu/framework/clut_square_input.h"
#include "gpu/framework/clut_transform.h"
#include "gpu/kernels/converted_lut_cache.h"

#include <exception>
#include <string>

namespace morvanta {

expected<std::shared_ptr<CLut>> make_profile_lut(const void* command_queue,
                                                 const std::vector<std::uint8_t>& payload,
                                                 CLut::Type target_type) {
    try {
        const std::string folder = converted_lut::default_folder();
        if (std::shared_ptr<CLut> stored =
                converted_lut::load(command_queue, payload, target_type, folder)) {
            return stored;
        }
        CLutSquareInput square(command_queue);
        const Error loaded = square.load_from_data(payload);
        if (loaded.code.value() != 0) {
            return unexpected(loaded);
        }
        // A load that reports no error still fails here without a texture or with size 0, so the
        // conversion starts from a real image.
        if (!square.get_texture() || square.get_lut_size() == 0) {
            return unexpected(
                Error{ErrorCode::not_supported_format, "LUT payload holds no square LUT image"});
        }
        auto lut = std::make_shared<CLutTransform>(command_queue, square, target_type, 0, "");
        // A missing texture marks a failed conversion; testing it before the store keeps such a
        // result out of the folder.
        if (!lut->get_texture()) {
            return unexpected(Error{ErrorCode::failed, "LUT payload could not be converted"});
        }
        converted_lut::store(command_queue, payload, target_type, *lut, folder);
        return std::shared_ptr<CLut>(std::move(lut));
    } catch (const std::exception& error) {
        return unexpected(Error{ErrorCode::failed,
                                std::string("LUT payload could not be built: ") + error.what()});
    }
}

} // namespace morvanta
