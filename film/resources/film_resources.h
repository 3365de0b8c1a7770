// Start-up of the film resources: connects the damage and overscan records to the repositories
// and fills both. Call once on the GUI thread before any rendering starts.
#pragma once

namespace morvanta {

// Installs the repositories as the records' film resource source, makes the patch repository
// (filled once, by its first use) and refills the gate repository (a refill empties it first).
void load_film_resources();

} // namespace morvanta
