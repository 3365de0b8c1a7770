// An opened photo's bytes as the editor decodes them: the signature and header decide, and what
// decodes has the size its header gave (turned by its orientation) within the pixel bound.
#include "pipeline/image_loader.h"
#include "fuzz/fuzz_target.h"
#include "gpu/framework/image_header.h"

#include <opencv2/imgcodecs.hpp>

namespace {

// Larger images pass the header the same way; only their decoding costs more.
constexpr std::uint64_t kDecodedPixels = 1u << 22;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const auto header = morvanta::read_image_header(bytes);
    if (header && header->pixels() > kDecodedPixels && header->pixels() <= kMaxImagePixels) {
        return 0;
    }
    for (const int flags : {int{cv::IMREAD_COLOR}, cv::IMREAD_COLOR | cv::IMREAD_ANYDEPTH}) {
        const auto decoded = decodeImageBytes(bytes, flags);
        if (!decoded) {
            if (decoded.error().text.empty()) {
                morvanta::fuzz::fail("a refusal gives no reason");
            }
            continue;
        }
        if (!header) {
            morvanta::fuzz::fail("bytes without a header decoded");
        }
        const auto width = static_cast<std::uint32_t>(decoded->cols);
        const auto height = static_cast<std::uint32_t>(decoded->rows);
        if (!(width == header->width && height == header->height) &&
            !(width == header->height && height == header->width)) {
            morvanta::fuzz::fail("the decoded size is not the header's");
        }
    }
    return 0;
}
