/*
 * Forwards cache queries and builds to a shared implementation object made from the queue's
 * context and the embedded program source, and turns its part counts into the caller's progress
 * reports.
 */
#include "gpu/framework/gpu_library_cache.h"

#include "gpu/framework/embedded_program_source.h"
#include "gpu/opencl/impl_command.h"
#include "gpu/opencl/impl_gpu_library_cache.h"

namespace morvanta {

GPULibraryCache::GPULibraryCache(const void* command_queue)
    : Command(command_queue, true)
    , m_cache(std::make_shared<impl::GPULibraryCache>(m_command->context(),
                                                      embedded_program_source())) {}

GPULibraryCache::~GPULibraryCache() = default;

bool GPULibraryCache::has_cache(const std::string& program_text) {
    return m_cache->has_cache(program_text);
}

bool GPULibraryCache::compile(const std::string& program_text, const BuildProgressReport& report) {
    impl::GPULibraryCache::PartsDone done;
    // An empty report leaves done empty too, instead of wrapping a function that cannot be called.
    // The lambda refers to report, so it must not outlive this call.
    if (report) {
        done = [&report](int built, int total) { report({built, total, true}); };
    }
    return m_cache->compile(program_text, done);
}

std::string GPULibraryCache::program_identity() {
    return m_cache->build_identity(embedded_program_source()->text);
}

} // namespace morvanta
