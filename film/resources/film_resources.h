// Start-up of the film resources. Until a program connects them, its damage records hold the
// kinds of `states::default_damage_kinds()` (which the patch repository is built from) and its
// overscan records no default gate; the editor's composition root connects them first, and
// start-up fills the gate repository again once, on the GUI thread, before any rendering starts.
#pragma once

namespace morvanta {

// Installs the repositories as the records' film resource source, makes the patch repository
// (filled once, by its first use) and refills the gate repository (a refill empties it first).
void load_film_resources();

// Installs the repositories as the records' film resource source, filling nothing (each
// repository is built by its first use). Process-wide: its readers are the records' own
// constructors, run wherever a record is made, with no owner to hand a source to.
void install_film_resources();

} // namespace morvanta
