// Start-up wiring of the user library: the camera and film profile caches of the GPU kernels read
// their LUT packages through the platform's package readers, and the catalogue's log lines go
// to the application's logger.
#pragma once

// Installs the package reader once; later calls replace it with an equal one. Any thread.
void installProfilePackageReader();

// Hands the user library's log lines ("[Core Assets]") to Logger. Call it before the first use
// of the film profile catalogue.
void installUserLibraryLog();
