/*
 * Keeps one lookup in a function-local optional: init creates it, program_lookup asserts it
 * exists, and release frees its page text once and empties it.
 */
#include "app/program_state.h"

#include <cassert>
#include <optional>

namespace morvanel {
namespace {

std::optional<Lookup>& state() {
    static std::optional<Lookup> lookup;
    return lookup;
}

}  // namespace

void init_program_state() {
    state().emplace();
}

Lookup& program_lookup() {
    assert(state().has_value());
    return *state();
}

bool release_program_state() {
    if (!state()) return false;
    const bool released = state()->release_page_text();
    state().reset();
    return released;
}

}  // namespace morvanel
