// What the GPU tests share: the device queue, the data root their program cache lives in, the
// film catalogue over it, and reading a texture back.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace testing {
class Environment;
} // namespace testing

namespace morvanta {
struct TextureHolder;
} // namespace morvanta

namespace morvanta::platform {
class CoreAssetsManager;
} // namespace morvanta::platform

namespace morvanta::test {

// A queue of the machine's device, lent for the whole test process.
const void* queue();

// Points the data root, and so the program cache, at `folder` (a test's build folder), never at
// the user's.
void use_data_root(const std::string& folder);

// The editor's film catalogue over the data root, made at the first call (after use_data_root)
// and kept for the test process: what the test's engines and renderers are handed.
const std::shared_ptr<platform::CoreAssetsManager>& catalogue();

// Registers a test environment that calls use_data_root(folder) before the first test; meant for
// a namespace-scope constant of a test program.
::testing::Environment* data_root_environment(std::string folder);

// Queues kernels on `queue` that the driver has never built (a fresh build for each of several
// work-group sizes, made on the driver's threads) and returns without waiting for them: the
// state a process must not end in while those builds run. Point POCL_CACHE_DIR at an empty
// folder first, or the builds come from the driver's disc cache.
void queue_unbuilt_kernels(const void* queue);

// Every float of the texture; a failed read fails the test and gives what was read.
std::vector<float> contents(const std::shared_ptr<TextureHolder>& texture);

} // namespace morvanta::test
