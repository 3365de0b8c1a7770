/*
 * Fills an impl::ProgramSource with the embedded text, its hash, the texture layer and build
 * costs, and registers it once per process.
 */
#include "gpu/framework/embedded_program_install.h"

#include "gpu/framework/program_build_costs.h"

#include "gpu/framework/shaders/embedded_program.h"
#include "gpu/opencl/program_source.h"
#include "platform/data_paths.h"

#include <mutex>

namespace morvanta {

void install_embedded_program() {
    static std::once_flag once;
    // Concurrent callers wait here until the first has finished; if it throws, the next call tries
    // again.
    std::call_once(once, [] {
        impl::ProgramSource source;
        source.hash = loadEmbeddedKernelSource(source.text);
        loadEmbeddedTextureLayer(source.texture_layer);
        source.cache_folder = [] { return platform::gpuCacheDirPath(); };
        source.build_costs = program_build_costs();
        impl::set_program_source(std::move(source));
    });
}

} // namespace morvanta
