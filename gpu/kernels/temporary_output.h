// Dispatching a kernel into a new texture of its destination's descriptor and copying that into
// the destination, for kernels whose source may be their destination (one image is never bound
// as two arguments) or whose result must not be read while it is written.
#pragma once

#include "gpu/framework/kernel.h"

#include <functional>

namespace morvanta::impl {

// `dispatch` runs while the kernel's destination is the temporary; the destination is put back
// afterwards, also when `dispatch` throws (then nothing is copied).
void process_into_temporary(morvanta::Kernel& kernel, const std::function<void()>& dispatch);

} // namespace morvanta::impl
