/*
 * Textures kept either as OpenCL images or as plain buffers holding a 16-byte header followed by
 * the texels. The storage is chosen at construction, and the transfer methods branch on it,
 * skipping the header for buffers. Because a cl_mem does not tell a texture buffer from an
 * ordinary one, a process-wide table guarded by a mutex records their handles; an entry is added
 * once the buffer exists and removed before its handle is released. Construction throws on
 * failure, while later transfers log the failed call and return an Error.
 */
#include "gpu/opencl/cl_texture_holder.h"

#include "gpu/opencl/check.h"
#include "gpu/opencl/gpu_device_cache.h"
#include "gpu/opencl/host_copy.h"
#include "gpu/opencl/memory_exception.h"
#include "platform/huge_pages.h"

#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

namespace morvanta {

namespace opencl {
namespace {

// The result 0 matches none of the listed formats, and make_buffer tests for it to refuse a bad
// format itself, since no image call is there to do so.
cl_channel_type channel_type(TextureDesc::PixelFormat format) {
    switch (format) {
    case TextureDesc::PixelFormat::rgba16float:
        return CL_HALF_FLOAT;
    case TextureDesc::PixelFormat::rgba32float:
        return CL_FLOAT;
    case TextureDesc::PixelFormat::rgba8uint:
        return CL_UNSIGNED_INT8;
    case TextureDesc::PixelFormat::rgba16uint:
        return CL_UNSIGNED_INT16;
    case TextureDesc::PixelFormat::rgba32uint:
        return CL_UNSIGNED_INT32;
    }
    // Not a format: the driver refuses it with CL_INVALID_IMAGE_FORMAT_DESCRIPTOR.
    return 0;
}

cl_mem_object_type image_type(TextureDesc::Type type) {
    switch (type) {
    case TextureDesc::Type::texture1D:
        return CL_MEM_OBJECT_IMAGE1D;
    case TextureDesc::Type::texture2D:
        return CL_MEM_OBJECT_IMAGE2D;
    case TextureDesc::Type::texture3D:
        return CL_MEM_OBJECT_IMAGE3D;
    }
    // Not a type: the driver refuses it with CL_INVALID_IMAGE_DESCRIPTOR.
    return 0;
}

// The whole image, as the image type counts its extents.
std::array<size_t, 3> region_of(const TextureDesc& desc) {
    // Axes the type lacks are 1, whatever the descriptor holds, because the OpenCL copy calls
    // require it and texel counts multiply all three. A 1D texture of width 256 gives {256, 1, 1}.
    switch (desc.type) {
    case TextureDesc::Type::texture1D:
        return {desc.width, 1, 1};
    case TextureDesc::Type::texture2D:
        return {desc.width, desc.height, 1};
    default:
        return {desc.width, desc.height, desc.depth};
    }
}

std::string creation_failure(cl_int status) {
    return "Unable to create texture: " + std::to_string(status);
}

std::string copy_refusal(cl_mem_object_type type) {
    return "Unable to copy image from object buffer type " + std::to_string(type);
}

// Texture buffers by handle. An entry lives as long as its holder owns the buffer, so a reused
// handle value is never mistaken for an old texture.
struct TextureBuffers {
    // Guards types. The table is shared by the textures of all contexts and queues, so holders
    // made or destroyed on different threads meet here.
    std::mutex mutex;
    std::unordered_map<cl_mem, TextureDesc::Type> types;
};

// Never destroyed: textures held by other statics are released during exit, in any order.
TextureBuffers& texture_buffers() {
    static TextureBuffers* const buffers = new TextureBuffers;
    return *buffers;
}

// The largest image of the type the device makes: buffers keep the same limits, so a texture
// either storage refuses is refused by both.
std::array<size_t, 3> image_limits(cl_device_id device, TextureDesc::Type type) {
    const auto query = [&](cl_device_info what) {
        // A failed query leaves the limit at 0, so that any extent along this axis is then too
        // large and the texture is refused.
        size_t value = 0;
        clGetDeviceInfo(device, what, sizeof value, &value, nullptr);
        return value;
    };
    if (type == TextureDesc::Type::texture3D) {
        return {query(CL_DEVICE_IMAGE3D_MAX_WIDTH), query(CL_DEVICE_IMAGE3D_MAX_HEIGHT),
                query(CL_DEVICE_IMAGE3D_MAX_DEPTH)};
    }
    // OpenCL bounds the width of a 1D image by the 2D maximum width, so 1D and 2D share that
    // query.
    const size_t height =
        type == TextureDesc::Type::texture1D ? 1 : query(CL_DEVICE_IMAGE2D_MAX_HEIGHT);
    return {query(CL_DEVICE_IMAGE2D_MAX_WIDTH), height, 1};
}

// Host memory a texture buffer was made over, given back with the buffer.
struct HugePages {
    void* memory;
    std::size_t bytes;
};

// The driver calls this when the buffer is destroyed, which can be later than the holder's own
// release if commands still use it. It takes over the HugePages record and frees both the pages
// and the record.
void CL_CALLBACK free_on_release(cl_mem, void* user_data) {
    const auto* const owned = static_cast<HugePages*>(user_data);
    platform::free_huge_pages(owned->memory, owned->bytes);
    delete owned;
}

} // namespace

// An empty result means the handle is not a live texture buffer. The type is returned by value, so
// nothing refers to the table after the lock is dropped. Callers use the result to tell whether a
// header comes before the data.
std::optional<TextureDesc::Type> texture_buffer_type(cl_mem memory) {
    TextureBuffers& buffers = texture_buffers();
    const std::scoped_lock lock(buffers.mutex);
    const auto found = buffers.types.find(memory);
    if (found == buffers.types.end()) {
        return std::nullopt;
    }
    return found->second;
}

TextureHolder::TextureHolder(const void* command_queue, const TextureDesc& desc,
                             const void* from_memory, bool is_device_buffer)
    : TextureHolder(
          command_queue, desc, from_memory, is_device_buffer,
          texture_storage(
              Context(static_cast<cl_command_queue>(const_cast<void*>(command_queue))).device)) {}

// Both base and members are set before the storage is made, as make_image and make_buffer read the
// context, the device and m_desc from them.
TextureHolder::TextureHolder(const void* command_queue, const TextureDesc& desc,
                             const void* from_memory, bool is_device_buffer, TextureStorage storage)
    : Context(static_cast<cl_command_queue>(const_cast<void*>(command_queue)))
    , m_desc(desc)
    , m_storage(storage) {
    if (m_storage == TextureStorage::images) {
        make_image(from_memory, is_device_buffer);
        return;
    }
    // The destructor does not run for a constructor that throws, so an entry already added to the
    // table has to be removed here. Otherwise a later buffer given the same handle value would be
    // taken for a texture.
    try {
        make_buffer(from_memory, is_device_buffer);
    } catch (...) {
        forget_buffer();
        throw;
    }
}

TextureHolder::~TextureHolder() {
    forget_buffer();
}

// Must run while m_image still holds the handle. In the destructor it does, since members are
// released after the body; once the handle is released, the driver may give its value to a new
// buffer on another thread. Erasing a handle that was never entered does nothing, so a failure
// before registration is fine.
void TextureHolder::forget_buffer() {
    if (m_storage == TextureStorage::buffers && m_image) {
        TextureBuffers& buffers = texture_buffers();
        const std::scoped_lock lock(buffers.mutex);
        buffers.types.erase(m_image.get());
    }
}

// Throws when the driver does not accept the handle as a memory object, so callers get a real type
// back.
cl_mem_object_type TextureHolder::memory_type(cl_mem source) {
    cl_mem_object_type type = 0;
    m_last_status = clGetMemObjectInfo(source, CL_MEM_TYPE, sizeof type, &type, nullptr);
    check(m_last_status, "clGetMemObjectInfo", [&] { return creation_failure(m_last_status); });
    return type;
}

// Size of the texels alone, without the header. Four channels are always counted, matching the
// CL_RGBA layout of the images, whatever desc.channels says. A 2D texture of 640 by 480 with 2
// bytes per channel takes 640 * 480 * 1 * 4 * 2 = 2457600 bytes.
std::size_t TextureHolder::texel_bytes() const {
    const std::array<size_t, 3> region = region_of(m_desc);
    return region[0] * region[1] * region[2] * 4 * bytes_per_channel(m_desc.pixel_format);
}

// Host texels are passed to clCreateImage and copied during creation. A device source cannot be
// given that way, so the image is created first and a copy is enqueued after it.
void TextureHolder::make_image(const void* from_memory, bool is_device_buffer) {
    const TextureDesc& desc = m_desc;
    const cl_image_format format{CL_RGBA, channel_type(desc.pixel_format)};
    cl_image_desc image{};
    image.image_type = image_type(desc.type);
    image.image_width = desc.width;
    image.image_height = desc.height;
    image.image_depth = desc.depth;

    const bool copy_host = from_memory && !is_device_buffer;
    // The mask keeps the three access bits of OpenCL (read-write, write-only, read-only) and drops
    // higher bits, so a descriptor cannot bring in host-pointer flags that conflict with those
    // chosen below.
    cl_mem_flags flags = static_cast<cl_mem_flags>(desc.mem_flags & 7);
    if (gpu_device_cache::prefers_shared_memory(command_queue)) {
        flags |= CL_MEM_ALLOC_HOST_PTR;
    }
    if (copy_host) {
        flags |= CL_MEM_COPY_HOST_PTR;
    }
    m_image = MemHandle(clCreateImage(context, flags, &format, &image,
                                      copy_host ? const_cast<void*>(from_memory) : nullptr,
                                      &m_last_status));
    check(m_last_status, "clCreateImage", [&] { return creation_failure(m_last_status); });
    // Without a device source the image is complete: its texels were copied at creation, or there
    // were none to copy.
    if (!is_device_buffer || !from_memory) {
        return;
    }

    const cl_mem source = static_cast<cl_mem>(const_cast<void*>(from_memory));
    const cl_mem_object_type type = memory_type(source);
    const std::array<size_t, 3> origin{0, 0, 0};
    const std::array<size_t, 3> region = region_of(desc);
    // Only 2D images and buffers are accepted as sources. A buffer is read from offset 0 as
    // tightly packed texels. These copies are only enqueued, so the source contents must not be
    // changed by the host or another queue until they have run.
    if (type == CL_MEM_OBJECT_IMAGE2D) {
        m_last_status =
            clEnqueueCopyImage(this->command_queue, source, m_image.get(), origin.data(),
                               origin.data(), region.data(), 0, nullptr, nullptr);
        check(m_last_status, "clEnqueueCopyImage", [&] { return creation_failure(m_last_status); });
    } else if (type == CL_MEM_OBJECT_BUFFER) {
        m_last_status =
            clEnqueueCopyBufferToImage(this->command_queue, source, m_image.get(), 0, origin.data(),
                                       region.data(), 0, nullptr, nullptr);
        check(m_last_status, "clEnqueueCopyBufferToImage",
              [&] { return creation_failure(m_last_status); });
    } else {
        throw std::runtime_error(copy_refusal(type));
    }
}

// Works in order: validate the descriptor, create the buffer, register its handle, then write
// header and texels. A failure at any step throws, and the constructor undoes the registration.
void TextureHolder::make_buffer(const void* from_memory, bool is_device_buffer) {
    const TextureDesc& desc = m_desc;
    // What the driver would refuse for an image, refused with the image's status.
    const std::array<size_t, 3> region = region_of(desc);
    if (channel_type(desc.pixel_format) == 0) {
        m_last_status = CL_INVALID_IMAGE_FORMAT_DESCRIPTOR;
    } else if (image_type(desc.type) == 0) {
        m_last_status = CL_INVALID_IMAGE_DESCRIPTOR;
    } else {
        const std::array<size_t, 3> limits = image_limits(device, desc.type);
        // Zero extents are refused too, as an image would refuse them. For a 2D texture the third
        // extent and its limit are both 1, so that axis always passes.
        for (std::size_t axis = 0; axis < 3; ++axis) {
            if (region[axis] == 0 || region[axis] > limits[axis]) {
                m_last_status = CL_INVALID_IMAGE_SIZE;
            }
        }
        // The device library indexes texels with int.
        if (region[0] * region[1] * region[2] > static_cast<std::size_t>(INT_MAX)) {
            m_last_status = CL_INVALID_IMAGE_SIZE;
        }
    }
    check(m_last_status, "clCreateBuffer", [&] { return creation_failure(m_last_status); });

    // The header stores the three extents and the numeric value of the pixel format as 32-bit
    // integers, 4 * 4 = 16 bytes. A 1D texture of width 256 starts with 256, 1, 1. The extents fit
    // because their product was checked against INT_MAX. Kernels depend on this layout, so a
    // change here needs the same change on the device side.
    const std::array<std::int32_t, 4> header{
        static_cast<std::int32_t>(region[0]), static_cast<std::int32_t>(region[1]),
        static_cast<std::int32_t>(region[2]), static_cast<std::int32_t>(desc.pixel_format)};
    static_assert(sizeof header == kTextureHeaderSize);
    const std::size_t texels = texel_bytes();
    // Kernels read the header of every texture, the ones they write too.
    cl_mem_flags flags = CL_MEM_READ_WRITE;
    const std::size_t bytes = kTextureHeaderSize + texels;
    // Huge pages are tried only where host and device share memory. A null result is no error: the
    // driver then allocates the buffer itself. When they are used, the driver works over these
    // pages, which must therefore outlive the buffer.
    void* const huge = shares_host_memory(device) ? platform::allocate_huge_pages(bytes) : nullptr;
    if (huge) {
        flags |= CL_MEM_USE_HOST_PTR;
    } else if (gpu_device_cache::prefers_shared_memory(command_queue)) {
        flags |= CL_MEM_ALLOC_HOST_PTR;
    }
    m_image = MemHandle(clCreateBuffer(context, flags, bytes, huge, &m_last_status));
    if (huge && m_last_status == CL_SUCCESS) {
        // Freed when the driver lets the buffer go, after the last command that uses it.
        auto* const owned = new HugePages{huge, bytes};
        // From a successful registration on, the callback owns the pages and the record. Later
        // failures in this method must not free them: releasing m_image is enough.
        m_last_status = clSetMemObjectDestructorCallback(m_image.get(), free_on_release, owned);
        // Without a callback nothing would free the pages later. The buffer is released first,
        // while its memory still exists, and the block below then frees the pages.
        if (m_last_status != CL_SUCCESS) {
            delete owned;
            m_image.reset();
        }
    }
    // Reached with a failure status from either the creation or the callback registration. In both
    // cases no callback holds the pages, so they are freed exactly once.
    if (huge && m_last_status != CL_SUCCESS) {
        platform::free_huge_pages(huge, bytes);
    }
    check(m_last_status, "clCreateBuffer", [&] { return creation_failure(m_last_status); });
    {
        // Registered before any data is written, and in a scope of its own so that the lock is not
        // held during the transfers below.
        TextureBuffers& buffers = texture_buffers();
        const std::scoped_lock lock(buffers.mutex);
        buffers.types[m_image.get()] = desc.type;
    }

    if (from_memory && !is_device_buffer) {
        if (shares_host_memory(device)) {
            // One copy straight into the texture's memory, no transfer through the driver, on
            // every core: the fresh pages of a new texture fault in on all of them at once.
            void* mapped = clEnqueueMapBuffer(
                command_queue, m_image.get(), CL_TRUE, CL_MAP_WRITE_INVALIDATE_REGION, 0,
                kTextureHeaderSize + texels, 0, nullptr, nullptr, &m_last_status);
            check(m_last_status, "clEnqueueMapBuffer",
                  [&] { return creation_failure(m_last_status); });
            // The map invalidated the whole buffer, header included, so both parts are written
            // here. This path returns before the fill that writes the header in the other cases.
            std::memcpy(mapped, header.data(), kTextureHeaderSize);
            copy_on_threads(static_cast<unsigned char*>(mapped) + kTextureHeaderSize, from_memory,
                            texels);
            m_last_status =
                clEnqueueUnmapMemObject(command_queue, m_image.get(), mapped, 0, nullptr, nullptr);
            check(m_last_status, "clEnqueueUnmapMemObject",
                  [&] { return creation_failure(m_last_status); });
            return;
        }
        // The blocking write lets the caller reuse its memory on return. It starts after the
        // header, which the fill below writes separately, so the two ranges do not overlap.
        m_last_status =
            clEnqueueWriteBuffer(command_queue, m_image.get(), CL_TRUE, kTextureHeaderSize, texels,
                                 from_memory, 0, nullptr, nullptr);
        check(m_last_status, "clEnqueueWriteBuffer",
              [&] { return creation_failure(m_last_status); });
    }
    // The pattern is copied when the fill is enqueued, so nothing waits here.
    m_last_status =
        clEnqueueFillBuffer(command_queue, m_image.get(), header.data(), kTextureHeaderSize, 0,
                            kTextureHeaderSize, 0, nullptr, nullptr);
    check(m_last_status, "clEnqueueFillBuffer", [&] { return creation_failure(m_last_status); });
    if (!is_device_buffer || !from_memory) {
        return;
    }

    const cl_mem source = static_cast<cl_mem>(const_cast<void*>(from_memory));
    const cl_mem_object_type type = memory_type(source);
    // The driver packs the image's texels tightly from byte 16 on, leaving the header in place.
    if (type == CL_MEM_OBJECT_IMAGE2D) {
        const std::array<size_t, 3> origin{0, 0, 0};
        m_last_status =
            clEnqueueCopyImageToBuffer(command_queue, source, m_image.get(), origin.data(),
                                       region.data(), kTextureHeaderSize, 0, nullptr, nullptr);
        check(m_last_status, "clEnqueueCopyImageToBuffer",
              [&] { return creation_failure(m_last_status); });
        return;
    }
    if (type != CL_MEM_OBJECT_BUFFER) {
        throw std::runtime_error(copy_refusal(type));
    }
    // Another texture copies from its texels, as images copy from images: 2D ones only.
    std::size_t offset = 0;
    // A source found in the table starts with its own header, which is skipped because this
    // texture has already written one. A plain buffer is read from offset 0.
    if (const std::optional<TextureDesc::Type> source_type = texture_buffer_type(source)) {
        if (*source_type != TextureDesc::Type::texture2D) {
            throw std::runtime_error(copy_refusal(image_type(*source_type)));
        }
        offset = kTextureHeaderSize;
    }
    std::size_t source_size = 0;
    m_last_status =
        clGetMemObjectInfo(source, CL_MEM_SIZE, sizeof source_size, &source_size, nullptr);
    check(m_last_status, "clGetMemObjectInfo", [&] { return creation_failure(m_last_status); });
    // Checked here so that a short source gives CL_INVALID_VALUE without enqueuing anything. For
    // 65536 bytes of texels, a plain buffer needs at least 65536 bytes and a texture buffer 65536
    // + 16 = 65552. A larger source is accepted and its tail ignored.
    if (source_size < offset + texels) {
        m_last_status = CL_INVALID_VALUE;
    } else {
        m_last_status = clEnqueueCopyBuffer(command_queue, source, m_image.get(), offset,
                                            kTextureHeaderSize, texels, 0, nullptr, nullptr);
    }
    check(m_last_status, "clEnqueueCopyBuffer", [&] { return creation_failure(m_last_status); });
}

// Gives the host a read-only view of a 2D texture's texels without copying them. Null means that
// no such view exists and the caller has to read the texels back; only a failed map throws. The
// texels stay mapped until the last copy of the returned pointer is gone, and nothing should write
// to the texture before then.
std::shared_ptr<const void>
map_host_texels(const std::shared_ptr<morvanta::TextureHolder>& texture) {
    auto* const holder = dynamic_cast<TextureHolder*>(texture.get());
    if (!holder || holder->storage() != TextureStorage::buffers ||
        holder->get_type() != TextureDesc::Type::texture2D || !shares_host_memory(holder->device)) {
        return nullptr;
    }
    const cl_mem memory = static_cast<cl_mem>(const_cast<void*>(holder->get_memory()));
    void* host = nullptr;
    // The driver reports a host pointer only for buffers made with CL_MEM_USE_HOST_PTR, which here
    // means those made over huge pages. Other textures end here, before anything is mapped.
    if (clGetMemObjectInfo(memory, CL_MEM_HOST_PTR, sizeof host, &host, nullptr) != CL_SUCCESS ||
        !host) {
        return nullptr;
    }
    const cl_command_queue queue = holder->command_queue;
    const std::size_t texels = holder->get_width() * holder->get_height() * 4 *
                               bytes_per_channel(holder->get_pixel_format());
    cl_int status = CL_SUCCESS;
    // The blocking map waits for commands enqueued earlier on this in-order queue, so the host
    // sees their finished results. The offset leaves out the header.
    void* const mapped = clEnqueueMapBuffer(queue, memory, CL_TRUE, CL_MAP_READ, kTextureHeaderSize,
                                            texels, 0, nullptr, nullptr, &status);
    check(status, "clEnqueueMapBuffer",
          [&] { return "Unable to map texture: " + std::to_string(status); });
    if (mapped != static_cast<unsigned char*>(host) + kTextureHeaderSize) {
        // The driver mapped a copy: a read-back costs the same.
        clEnqueueUnmapMemObject(queue, memory, mapped, 0, nullptr, nullptr);
        return nullptr;
    }
    // The deleter uses the queue at an unknown later time, so it holds a reference of its own and
    // drops it after the unmap. Capturing texture keeps the buffer alive in the same way.
    clRetainCommandQueue(queue);
    // The unmap is enqueued before the texture can go back to its pool: whoever takes it next
    // enqueues its writes after it on the same in-order queue.
    return std::shared_ptr<const void>(mapped, [texture, queue, memory](const void* texels) {
        clEnqueueUnmapMemObject(queue, memory, const_cast<void*>(texels), 0, nullptr, nullptr);
        clReleaseCommandQueue(queue);
    });
}

const void* TextureHolder::get_command_queue() const {
    return command_queue;
}

const void* TextureHolder::get_memory() {
    return m_image.get();
}

const void* TextureHolder::get_memory() const {
    return m_image.get();
}

Error TextureHolder::get_contents(void* buffer, std::size_t length) const {
    if (!buffer || length < get_length()) {
        return Error{ErrorCode::memory_transfer_failed,
                     "Texture length greater then buffer length"};
    }
    return move_texels(buffer, false);
}

Error TextureHolder::get_contents(std::vector<float>& buffer) const {
    buffer.resize(get_length());
    return get_contents(buffer.data(), buffer.size() * sizeof(float));
}

// The target receives bare texels from its offset 0, with no header for either storage, so its
// layout does not depend on how the texture is kept. The copy is only enqueued: ErrorCode::ok
// means the driver accepted it, not that it has finished.
Error TextureHolder::copy_to_buffer(const void* device_buffer) const {
    if (!device_buffer) {
        return Error{ErrorCode::memory_transfer_failed, "Target buffer is undefined"};
    }
    const cl_mem target = static_cast<cl_mem>(const_cast<void*>(device_buffer));
    const char* call = "clEnqueueCopyImageToBuffer";
    if (m_storage == TextureStorage::images) {
        const std::array<size_t, 3> origin{0, 0, 0};
        const std::array<size_t, 3> region = region_of(m_desc);
        m_last_status =
            clEnqueueCopyImageToBuffer(command_queue, m_image.get(), target, origin.data(),
                                       region.data(), 0, 0, nullptr, nullptr);
    } else {
        call = "clEnqueueCopyBuffer";
        m_last_status =
            clEnqueueCopyBuffer(command_queue, m_image.get(), target, kTextureHeaderSize, 0,
                                texel_bytes(), 0, nullptr, nullptr);
    }
    if (m_last_status != CL_SUCCESS) {
        log_call_failure("Texture could not be copied to device", m_last_status, call);
        return Error{ErrorCode::failed, "Texture could not be copied to device"};
    }
    return Error{ErrorCode::ok, ""};
}

// Any bytes beyond texel_bytes() are ignored. The const_cast serves the signature of move_texels,
// which handles both directions and only reads from host when into_texture is true.
Error TextureHolder::set_contents(const void* buffer, std::size_t length) {
    if (!buffer || length < texel_bytes()) {
        return Error{ErrorCode::memory_transfer_failed, "Buffer length less than texture length"};
    }
    return move_texels(const_cast<void*>(buffer), true);
}

// Moves all texels in one direction and blocks until the host memory is no longer needed. The
// caller must have checked that host holds texel_bytes() bytes, as no length is passed. call
// follows the branch taken, so that the log names the driver call that failed.
Error TextureHolder::move_texels(void* host, bool into_texture) const {
    const char* call = into_texture ? "clEnqueueWriteImage" : "clEnqueueReadImage";
    if (m_storage == TextureStorage::images) {
        const std::array<size_t, 3> origin{0, 0, 0};
        const std::array<size_t, 3> region = region_of(m_desc);
        m_last_status =
            into_texture ? clEnqueueWriteImage(command_queue, m_image.get(), CL_TRUE, origin.data(),
                                               region.data(), 0, 0, host, 0, nullptr, nullptr)
                         : clEnqueueReadImage(command_queue, m_image.get(), CL_TRUE, origin.data(),
                                              region.data(), 0, 0, host, 0, nullptr, nullptr);
    } else if (shares_host_memory(device)) {
        // One copy straight between the host and the texture's memory, on every core.
        call = "clEnqueueMapBuffer";
        // Only the texels are mapped, so the invalidating write leaves the header untouched. The
        // flag also means that the old texels are lost, which is fine because all of them are
        // replaced.
        void* mapped = clEnqueueMapBuffer(
            command_queue, m_image.get(), CL_TRUE,
            into_texture ? CL_MAP_WRITE_INVALIDATE_REGION : CL_MAP_READ, kTextureHeaderSize,
            texel_bytes(), 0, nullptr, nullptr, &m_last_status);
        if (m_last_status == CL_SUCCESS) {
            if (into_texture) {
                copy_on_threads(mapped, host, texel_bytes());
            } else {
                copy_on_threads(host, mapped, texel_bytes());
            }
            call = "clEnqueueUnmapMemObject";
            // Needed in both directions: a write becomes visible to kernels only through the
            // unmap, and after a read the mapping would otherwise stay open.
            m_last_status =
                clEnqueueUnmapMemObject(command_queue, m_image.get(), mapped, 0, nullptr, nullptr);
        }
    } else {
        call = into_texture ? "clEnqueueWriteBuffer" : "clEnqueueReadBuffer";
        m_last_status =
            into_texture
                ? clEnqueueWriteBuffer(command_queue, m_image.get(), CL_TRUE, kTextureHeaderSize,
                                       texel_bytes(), host, 0, nullptr, nullptr)
                : clEnqueueReadBuffer(command_queue, m_image.get(), CL_TRUE, kTextureHeaderSize,
                                      texel_bytes(), host, 0, nullptr, nullptr);
    }
    if (m_last_status != CL_SUCCESS) {
        const char* what =
            into_texture ? "Texture could not be written" : "Texture could not be read";
        log_call_failure(what, m_last_status, call);
        return Error{ErrorCode::failed, what};
    }
    return Error{ErrorCode::ok, ""};
}

std::size_t TextureHolder::get_width() const {
    return m_desc.width;
}

std::size_t TextureHolder::get_height() const {
    return m_desc.height;
}

std::size_t TextureHolder::get_depth() const {
    return m_desc.depth;
}

std::size_t TextureHolder::get_channels() const {
    return m_desc.channels;
}

std::size_t TextureHolder::get_length() const {
    return m_desc.length();
}

TextureDesc::PixelFormat TextureHolder::get_pixel_format() const {
    return m_desc.pixel_format;
}

TextureDesc::Type TextureHolder::get_type() const {
    return m_desc.type;
}

TextureDesc TextureHolder::get_desc() const {
    return m_desc;
}

void TextureHolder::set_label(const std::string& label) {
    m_desc.label = label;
}

} // namespace opencl

std::shared_ptr<TextureHolder> TextureHolder::Make(const void* command_queue,
                                                   const TextureDesc& desc, const void* from_memory,
                                                   bool is_device_buffer) {
    // Gives callers a single exception type for every failed construction. Messages of runtime
    // errors are kept, including those with the OpenCL status; anything else, such as
    // std::bad_alloc, gets the general message.
    try {
        return std::make_shared<opencl::TextureHolder>(command_queue, desc, from_memory,
                                                       is_device_buffer);
    } catch (const texture::memory_exception& error) {
        throw texture::memory_exception(error.what());
    } catch (const std::runtime_error& error) {
        throw texture::memory_exception(error.what());
    } catch (...) {
        throw texture::memory_exception("Texture GPU memory allocation error");
    }
}

} // namespace morvanta
