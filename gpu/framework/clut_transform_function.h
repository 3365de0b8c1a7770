// Runs one LUT conversion kernel once, in its constructor: for every texel of the destination it
// reads the target layout's identity and writes the source LUT's value there. The identity and
// the destination are two textures of one descriptor, never one image bound twice.
#pragma once

#include "gpu/framework/function.h"

#include <memory>
#include <string>

namespace morvanta {

class CLutTransformFunction : public Function {
public:
    CLutTransformFunction(const void* command_queue, const std::string& kernel_name,
                          const std::shared_ptr<TextureHolder>& source,
                          const std::shared_ptr<TextureHolder>& identity,
                          const std::shared_ptr<TextureHolder>& destination,
                          bool wait_until_completed, const std::string& library_path);
};

} // namespace morvanta
