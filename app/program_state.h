// The program-wide state: the lookup, which owns the page text of the latest query.
#pragma once

#include "lookup/lookup.h"

namespace morvanel {

// Gives the program-wide state its initial values: a lookup with no page text yet.
void init_program_state();

// The lookup the window's queries run through; valid between `init_program_state()` and
// `release_program_state()`.
Lookup& program_lookup();

// Releases the page text, once: later calls find nothing left to release. Gives whether there
// was a page text to release.
bool release_program_state();

}  // namespace morvanel
