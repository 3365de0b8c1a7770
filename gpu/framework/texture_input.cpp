/*
 * Turns encoded images or raw pixels into a four-channel texture in the pixel format fixed at
 * construction. Encoded bytes pass through decode(), which brings them to R, G, B, A in that
 * format's element type, and then join the raw pixels in make_texture(), which checks the length
 * and uploads. The result is kept in the shared `m_input`, from which get_texture() reads it, so a
 * load has to succeed before there is a texture to fetch. decode_image() stops after decoding and
 * hands the pixels back without touching the kept texture. Failures inside decoding and texture
 * creation come back as Error values, including exceptions caught there.
 */
#include "gpu/framework/texture_input.h"

#include "gpu/framework/command.h"
#include "gpu/framework/texture_pool.h"
#include "gpu/opencl/texture_holder.h"
#include "platform/image_codecs.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <climits>
#include <exception>
#include <optional>

namespace morvanta {

namespace impl {

// Waits for its work: the texels are copied in when the texture is made.
struct TextureInput : morvanta::Command {
    TextureInput(const void* command_queue, TextureDesc::PixelFormat format)
        : morvanta::Command(command_queue, true)
        , pixel_format(format) {}

    // Null until a load succeeds; a later successful load replaces it.
    std::shared_ptr<TextureHolder> texture;
    const TextureDesc::PixelFormat pixel_format;
};

} // namespace impl

namespace {

Error ok() {
    return Error{ErrorCode::ok, ""};
}

// The value of white in an element type: the whole range of 8- and 16-bit integers, 2^24 for
// 32-bit integers, 1 for floats. Empty for types without one.
std::optional<double> full_scale(int depth) {
    switch (depth) {
    case CV_8U:
    case CV_8S:
        return 255.0;
    case CV_16U:
        return 65535.0;
    case CV_32S:
        return 16777216.0;
    case CV_16F:
    case CV_32F:
    case CV_64F:
        return 1.0;
    default:
        // Signed 16-bit images, for one, end up here, and decode() reports them as
        // not_supported_format.
        return std::nullopt;
    }
}

// The element type the texels of a format take; empty for a format without a decoded form.
// rgba16float converts through 32-bit floats, which cvtColor handles.
std::optional<int> working_depth(TextureDesc::PixelFormat format) {
    switch (format) {
    case TextureDesc::PixelFormat::rgba8uint:
        return CV_8U;
    case TextureDesc::PixelFormat::rgba16uint:
        return CV_16U;
    case TextureDesc::PixelFormat::rgba16float:
    case TextureDesc::PixelFormat::rgba32float:
        return CV_32F;
    default:
        return std::nullopt;
    }
}

// Decodes and converts to four channels R, G, B, A of the format's element type.
Error decode(const std::uint8_t* data, std::size_t length, TextureDesc::PixelFormat format,
             cv::Mat& rgba) {
    // Bytes that cannot be decoded are a decoding failure (400), as OpenCV's own errors are;
    // 300 is kept for images that decode into a layout or depth no texture takes.
    if (!data || length == 0) {
        return Error{ErrorCode::failed, "Image data is empty"};
    }
    // The length becomes the column count of a cv::Mat below, and that is an int.
    if (length > static_cast<std::size_t>(INT_MAX)) {
        return Error{ErrorCode::failed, "Image data is too large"};
    }
    try {
        // A one-row header over the caller's bytes, with no copy, so they must stay valid until
        // decoding is done. The cast is there because cv::Mat takes a non-const pointer.
        const cv::Mat encoded(1, static_cast<int>(length), CV_8UC1,
                              const_cast<std::uint8_t*>(data));
        // IMREAD_UNCHANGED asks for the stored channels and depth instead of 8-bit BGR, so the
        // steps below have to deal with several layouts and element types.
        const cv::Mat decoded = morvanta::platform::imdecode(encoded, cv::IMREAD_UNCHANGED);
        if (decoded.empty()) {
            return Error{ErrorCode::failed, "Image could not be decoded"};
        }
        int layout = 0;
        // OpenCV keeps colour as B, G, R, so red and blue trade places on the way to RGBA. Grey is
        // repeated into all three colours. Two-channel images match no case and are refused.
        switch (decoded.channels()) {
        case 1:
            layout = cv::COLOR_GRAY2RGBA;
            break;
        case 3:
            layout = cv::COLOR_BGR2RGBA;
            break;
        case 4:
            layout = cv::COLOR_BGRA2RGBA;
            break;
        default:
            return Error{ErrorCode::not_supported_format, "Image channels depth is not supported"};
        }
        const std::optional<double> source_white = full_scale(decoded.depth());
        if (!source_white) {
            return Error{ErrorCode::not_supported_format, "Image pixel depth is not supported"};
        }
        const std::optional<int> depth = working_depth(format);
        if (!depth) {
            return Error{ErrorCode::not_supported_format, "Pixel format has no decoded image form"};
        }
        // convertTo rounds and saturates; cvtColor fills a missing alpha with white.
        cv::Mat scaled;
        // The factor maps white to white: 8-bit to 16-bit is 65535 / 255 = 257, so 128 becomes
        // 32896, and 8-bit to float is 1 / 255. Depth is converted before layout because cvtColor
        // takes only 8-bit, 16-bit unsigned and 32-bit float elements; a 64-bit float image would
        // fail the other way round.
        decoded.convertTo(scaled, CV_MAKETYPE(*depth, decoded.channels()),
                          *full_scale(*depth) / *source_white);
        cv::cvtColor(scaled, rgba, layout);
        if (format == TextureDesc::PixelFormat::rgba16float) {
            rgba.convertTo(rgba, CV_16FC4);
        }
        return ok();
    } catch (const std::exception& error) {
        // cv::Exception derives from std::exception, so OpenCV's errors and failed allocations
        // both arrive here.
        return Error{ErrorCode::failed, error.what()};
    }
}

TextureDesc texture_desc(TextureDesc::PixelFormat format, std::size_t width, std::size_t height,
                         std::size_t depth) {
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.depth = std::max<std::size_t>(depth, 1);
    desc.channels = 4;
    desc.pixel_format = format;
    // Depth decides first: 16 x 1 x 4 is 3D. With a depth of 0 or 1 a single row is 1D, so a
    // one-row float image does not meet the pool's 2D condition in make_texture().
    desc.type = depth >= 2    ? TextureDesc::Type::texture3D
                : height == 1 ? TextureDesc::Type::texture1D
                              : TextureDesc::Type::texture2D;
    return desc;
}

Error make_texture(impl::TextureInput& input, const void* pixels, std::size_t available,
                   std::size_t width, std::size_t height, std::size_t depth) {
    const TextureDesc desc = texture_desc(input.pixel_format, width, height, depth);
    if (!pixels) {
        return Error{ErrorCode::failed, "Pixel data is undefined"};
    }
    // `available` is in bytes, whatever element type the caller's container holds.
    if (available < desc.length()) {
        return Error{ErrorCode::failed, "Pixel data is smaller than the texture"};
    }
    try {
        // Float frames of a size seen before go into a kept texture: no fresh pages per frame.
        input.texture = desc.pixel_format == TextureDesc::PixelFormat::rgba32float &&
                                desc.type == TextureDesc::Type::texture2D
                            ? TexturePool::shared().upload(input.get_command_queue(), desc,
                                                           static_cast<const float*>(pixels))
                            : TextureHolder::Make(input.get_command_queue(), desc, pixels, false);
    } catch (const std::exception& error) {
        return Error{ErrorCode::failed, error.what()};
    }
    // By now a null result has replaced any earlier texture, whereas the error returns above leave
    // the earlier one in place.
    if (!input.texture) {
        return Error{ErrorCode::not_supported_format,
                     "Texture could not be created from the image"};
    }
    return ok();
}

// The largest size_t is never below a texture's length, so the size check in make_texture() passes
// for callers that give only a pointer.
constexpr std::size_t kUnknownLength = SIZE_MAX;

} // namespace

TextureInput::TextureInput(const void* command_queue, TextureDesc::PixelFormat pixel_format)
    : m_input(std::make_shared<impl::TextureInput>(command_queue, pixel_format)) {}

TextureInput::~TextureInput() = default;

std::shared_ptr<TextureHolder> TextureInput::get_texture() const {
    return m_input->texture;
}

std::shared_ptr<TextureHolder> TextureInput::get_texture() {
    return m_input->texture;
}

Error TextureInput::load_from_data(const std::uint8_t* data, std::size_t length) {
    cv::Mat rgba;
    if (Error error = decode(data, length, m_input->pixel_format, rgba); error.code) {
        return error;
    }
    return make_texture(*m_input, rgba.data, rgba.total() * rgba.elemSize(),
                        static_cast<std::size_t>(rgba.cols), static_cast<std::size_t>(rgba.rows),
                        1);
}

Error TextureInput::load_from_data(const std::vector<std::uint8_t>& bytes) {
    return load_from_data(bytes.data(), bytes.size());
}

Error TextureInput::decode_image(const std::vector<std::uint8_t>& bytes,
                                 std::vector<std::uint8_t>& pixels, std::size_t& width,
                                 std::size_t& height, std::size_t& channels) {
    return decode_image(bytes, pixels, width, height, channels, m_input->pixel_format);
}

// Cube data is refused whatever the arguments, and a texture loaded earlier stays.
Error TextureInput::load_from_cube_data(const float*, std::size_t) {
    return Error{ErrorCode::not_supported_format, ""};
}

Error TextureInput::load_from_image(const void* pixels, std::size_t width, std::size_t height) {
    return load_from_image(pixels, width, height, 1);
}

Error TextureInput::load_from_image(const void* pixels, std::size_t width, std::size_t height,
                                    std::size_t depth) {
    // The extent of a bare pointer cannot be checked: the caller must supply at least width x
    // height x depth texels of four channels in this input's pixel format.
    return make_texture(*m_input, pixels, kUnknownLength, width, height, depth);
}

Error TextureInput::load_from_cube_data(const std::vector<float>&, std::size_t) {
    return Error{ErrorCode::not_supported_format, ""};
}

Error TextureInput::load_from_image(const std::vector<std::uint8_t>& pixels, std::size_t width,
                                    std::size_t height) {
    return make_texture(*m_input, pixels.data(), pixels.size(), width, height, 1);
}

Error TextureInput::load_from_image(const std::vector<float>& pixels, std::size_t width,
                                    std::size_t height) {
    return load_from_image(pixels, width, height, 1);
}

Error TextureInput::load_from_image(const std::vector<float>& pixels, std::size_t width,
                                    std::size_t height, std::size_t depth) {
    // The count is turned into bytes, and the values are not converted to the pixel format. For
    // rgba32float, 2 x 2 x 1 needs 16 floats, which is 64 bytes.
    return make_texture(*m_input, pixels.data(), pixels.size() * sizeof(float), width, height,
                        depth);
}

// Uses the format passed in, which may differ from the one this input was made with.
Error TextureInput::decode_image(const std::vector<std::uint8_t>& bytes,
                                 std::vector<std::uint8_t>& pixels, std::size_t& width,
                                 std::size_t& height, std::size_t& channels,
                                 TextureDesc::PixelFormat pixel_format) {
    // Cleared first so that a failure leaves all three at 0; `pixels` keeps its old content in
    // that case.
    width = 0;
    height = 0;
    channels = 0;
    cv::Mat rgba;
    if (Error error = decode(bytes.data(), bytes.size(), pixel_format, rgba); error.code) {
        return error;
    }
    // cvtColor allocated this matrix whole, so its rows lie back to back and the range holds just
    // the texels. The output is raw bytes of the element type: a 2 x 2 image gives 16 bytes as
    // rgba8uint and 32 as rgba16uint.
    pixels.assign(rgba.datastart, rgba.dataend);
    width = static_cast<std::size_t>(rgba.cols);
    height = static_cast<std::size_t>(rgba.rows);
    channels = 4;
    return ok();
}

} // namespace morvanta
