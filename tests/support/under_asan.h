// MORVANEL_UNDER_ASAN is defined when the code is built with AddressSanitizer, whose shadow memory
// and quarantine count as resident and which makes every step several times slower: memory
// bounds do not hold under it, and time bounds need more room.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define MORVANEL_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MORVANEL_UNDER_ASAN 1
#endif
#endif
