// A LUT payload as the profile loaders take it: judged by its PNG header, then decoded into
// float texels without a device. What passes the header and decodes is the cube it claimed.
#include "fuzz/fuzz_target.h"
#include "gpu/framework/clut_square_input.h"
#include "gpu/framework/image_header.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    if (morvanta::CLutSquareInput::check_payload(bytes.data(), bytes.size()).code) {
        return 0;
    }
    const auto header = morvanta::read_image_header(bytes);
    if (!header || header->format != morvanta::ImageFormat::png ||
        header->width > morvanta::kMaxSquareLutSide || header->width != header->height) {
        morvanta::fuzz::fail("a payload the header check should refuse passed it");
    }
    std::vector<std::uint8_t> texels;
    std::size_t width = 0, height = 0, channels = 0;
    if (morvanta::TextureInput::decode_image(bytes, texels, width, height, channels,
                                             morvanta::TextureDesc::PixelFormat::rgba32float)
            .code) {
        return 0;
    }
    if (width != header->width || height != header->height ||
        texels.size() != width * height * 4 * sizeof(float)) {
        morvanta::fuzz::fail("a payload decoded to another size than its header's");
    }
    return 0;
}
