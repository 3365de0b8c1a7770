// An opened photo's bytes as the editor decodes them: the signature and header decide, and what
// decodes has no more pixels than its header gave, so never more than the bound.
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
        // A header may overstate (a TIFF size tag given twice counts at its larger value), never
        // understate: the bound was checked on it.
        if (decoded->total() > header->pixels()) {
            morvanta::fuzz::fail("more pixels decoded than the header gave");
        }
    }
    return 0;
}
