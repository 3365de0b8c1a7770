// The editor's film catalogue over the benchmark's data root, made at the first call and kept for
// the process: what a benchmark's engines, renderers and presets are handed.
#pragma once

#include "platform/core_assets_manager.h"
#include "platform/data_paths.h"

#include <memory>

namespace morvanta::bench {

inline const std::shared_ptr<platform::CoreAssetsManager>& catalogue() {
    static const auto made =
        std::make_shared<platform::CoreAssetsManager>(platform::userContainerId);
    return made;
}

} // namespace morvanta::bench
