// Start-up of the film resources. A program that links this library has its damage and overscan
// records connected to the repositories before main runs; start-up fills the gate repository
// again once, on the GUI thread, before any rendering starts.
#pragma once

namespace morvanta {

// Installs the repositories as the records' film resource source, makes the patch repository
// (filled once, by its first use) and refills the gate repository (a refill empties it first).
void load_film_resources();

} // namespace morvanta
