#include "gpu/framework/embedded_program_source.h"

#include "gpu/framework/program_build_costs.h"

#include "gpu/framework/shaders/embedded_program.h"
#include "platform/data_paths.h"

namespace morvanta {

const std::shared_ptr<const impl::ProgramSource>& embedded_program_source() {
    // Never destroyed: a render left running when the program ends may still build a function
    // while the statics are torn down.
    static const auto* const program = new std::shared_ptr<const impl::ProgramSource>([] {
        auto source = std::make_shared<impl::ProgramSource>();
        source->hash = loadEmbeddedKernelSource(source->text);
        loadEmbeddedTextureLayer(source->texture_layer);
        source->cache_folder = [] { return platform::gpuCacheDirPath(); };
        source->build_costs = program_build_costs();
        return source;
    }());
    return *program;
}

} // namespace morvanta
