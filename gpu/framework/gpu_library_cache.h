// Ahead-of-time check and build of the on-disk program cache for the device of a queue, used by
// the compile flow behind its progress dialog. Safe on a background thread: it takes no lock, so
// kernels keep running meanwhile.
#pragma once

#include "gpu/framework/build_progress.h"
#include "gpu/framework/command.h"

#include <string>

namespace morvanta {

namespace impl {
struct GPULibraryCache;
} // namespace impl

class GPULibraryCache : public Command {
public:
    explicit GPULibraryCache(const void* command_queue);
    ~GPULibraryCache() override;

    // Whether a compiled program of the text for this device is in the cache.
    virtual bool has_cache(const std::string& program_text);
    // Builds and stores it, telling `report` (which may be empty) how many of its parts are
    // done; false when the queue has no device or the cache could not be written. Build failures
    // throw std::runtime_error with the build log.
    virtual bool compile(const std::string& program_text, const BuildProgressReport& report = {});
    // What a build of the embedded program for this device depends on (its text, the build
    // options, the driver and the device), as the program cache keys it: under one identity the
    // program's kernels give the same results.
    std::string program_identity();

private:
    std::shared_ptr<impl::GPULibraryCache> m_cache;
};

} // namespace morvanta
