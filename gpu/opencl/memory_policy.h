// Whether textures and buffers are allocated in host-visible memory (the "prefer shared memory"
// setting, copied in by the device manager). Read by every allocation; false until set.
#pragma once

namespace morvanta::opencl {

void set_prefer_shared_memory(bool prefer);
bool prefer_shared_memory();

} // namespace morvanta::opencl
