// Start-up wiring of the user library: the camera and film profile caches of the GPU kernels read
// their LUT packages through the platform's package readers.
#pragma once

// Installs the package reader once; later calls replace it with an equal one. Any thread.
void installProfilePackageReader();
