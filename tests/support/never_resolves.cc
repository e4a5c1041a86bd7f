#include "tests/support/never_resolves.h"

#include <dlfcn.h>
#include <netdb.h>
#include <pthread.h>
#include <strings.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace {

constexpr char kSuffix[] = ".never-resolves.test";

// Plain pthread objects with static initialisers: getaddrinfo may be called before any C++
// constructor of this library has run, or from a thread the C++ runtime knows nothing of.
pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
int calls = 0;

bool never_resolves(const char* node) {
    if (node == nullptr) return false;
    const std::size_t length = std::strlen(node);
    const std::size_t suffix = sizeof kSuffix - 1;
    return length > suffix && ::strcasecmp(node + length - suffix, kSuffix) == 0;
}

[[noreturn]] void block_for_good() {
    pthread_mutex_lock(&mutex);
    ++calls;
    pthread_cond_broadcast(&changed);
    for (;;) pthread_cond_wait(&changed, &mutex);
}

using GetAddrInfo = int (*)(const char*, const char*, const addrinfo*, addrinfo**);

}  // namespace

extern "C" {

// Replaces the C library's getaddrinfo for every caller in the process. Its parameters cannot
// take the C library's names, which are reserved.
// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result) {
    if (never_resolves(node)) block_for_good();
    static const auto real = reinterpret_cast<GetAddrInfo>(::dlsym(RTLD_NEXT, "getaddrinfo"));
    if (real == nullptr) return EAI_SYSTEM;
    return real(node, service, hints, result);
}

int morvanel_never_resolves_calls(void) {
    pthread_mutex_lock(&mutex);
    const int count = calls;
    pthread_mutex_unlock(&mutex);
    return count;
}

int morvanel_never_resolves_wait_for_calls(int count, int timeout_ms) {
    timespec deadline{};
    ::clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += timeout_ms / 1000;
    deadline.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1'000'000;
    if (deadline.tv_nsec >= 1'000'000'000) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1'000'000'000;
    }
    pthread_mutex_lock(&mutex);
    int waited = 0;
    while (calls < count && waited != ETIMEDOUT) {
        waited = pthread_cond_timedwait(&changed, &mutex, &deadline);
    }
    const int reached = calls >= count ? 1 : 0;
    pthread_mutex_unlock(&mutex);
    return reached;
}

}  // extern "C"
