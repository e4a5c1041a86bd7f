// A host name that never resolves, for tests that must stop a request while the client waits for
// its name: the library `morvanel_never_resolves` replaces getaddrinfo, and a call for any host
// name that ends in `.never-resolves.test` (letters in either case) blocks until the process
// ends. Every other name goes to the system's own getaddrinfo unchanged.
//
// Linked into a test binary (target_link_libraries(... morvanel_never_resolves)), it stands
// before the C library, so it answers every getaddrinfo of the process, libcurl's resolver
// threads included. The test then waits for the event that the fetch is stuck in its name:
//
//   std::thread worker([&] { result = fetch("http://a.never-resolves.test/", options); });
//   ASSERT_TRUE(morvanel_never_resolves_wait_for_calls(1, 10'000));
//   cancellation.cancel();
//   worker.join();
//
// Preloaded into a program that does not link it, the same library does the same:
//
//   LD_PRELOAD=build/tests/support/libmorvanel_never_resolves.so build/bin/morvanel
//       --service http://space.never-resolves.test
//
// (its path is the CMake generator expression $<TARGET_FILE:morvanel_never_resolves>). A call
// that blocks keeps its thread for good; a client that gives up on it must leave that thread
// behind rather than wait for it.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// How many getaddrinfo calls for a never-resolving name have begun in this process so far.
int morvanel_never_resolves_calls(void);

// Waits until at least `count` such calls have begun, or `timeout_ms` milliseconds have passed;
// gives 1 when they had, 0 on the time-out.
int morvanel_never_resolves_wait_for_calls(int count, int timeout_ms);

#ifdef __cplusplus
}
#endif
