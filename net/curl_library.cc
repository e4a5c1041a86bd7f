// libcurl, loaded when the process first calls it rather than when the process starts.
//
// libcurl brings its TLS and protocol libraries (OpenSSL, GnuTLS, libssh2, LDAP...), which cost a
// window that has not fetched anything yet about 5 MB. The program does not link libcurl: this
// file defines each libcurl function it calls, and each looks the real one up in libcurl.so.4 on
// its first call (the first call of any of them loads the library). Where the library cannot be
// loaded, initialisation fails (curl_global_init, curl_easy_init, curl_multi_init and curl_url
// give an error or no handle), which every transfer already reports as a failure.
//
// The two variadic functions pass their one argument on by the type libcurl reads it as, which
// the option's or the information's number tells (the ranges of curl.h).
#define CURL_DISABLE_TYPECHECK  // this file defines the functions the checks wrap
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <type_traits>

namespace {

constexpr char kLibrary[] = "libcurl.so.4";

void* library() {
    static void* const handle = [] {
        void* loaded = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
        if (loaded == nullptr) std::fprintf(stderr, "morvanel: %s\n", dlerror());
        return loaded;
    }();
    return handle;
}

// The library's own `Function` named `name`, or null where the library could not be loaded.
template <typename Function>
Function* lookUp(const char* name) {
    void* const handle = library();
    return handle == nullptr ? nullptr : reinterpret_cast<Function*>(dlsym(handle, name));
}

}  // namespace

// Each function looks up its counterpart once; `name` is its own.
#define MORVANEL_CURL_REAL(name) static auto* const real = lookUp<decltype(name)>(#name)

extern "C" {

CURLcode curl_global_init(long flags) {
    MORVANEL_CURL_REAL(curl_global_init);
    return real == nullptr ? CURLE_FAILED_INIT : real(flags);
}

void curl_global_cleanup() {
    MORVANEL_CURL_REAL(curl_global_cleanup);
    if (real != nullptr) real();
}

void curl_free(void* pointer) {
    MORVANEL_CURL_REAL(curl_free);
    if (real != nullptr) real(pointer);
}

CURL* curl_easy_init() {
    MORVANEL_CURL_REAL(curl_easy_init);
    return real == nullptr ? nullptr : real();
}

void curl_easy_cleanup(CURL* curl) {
    MORVANEL_CURL_REAL(curl_easy_cleanup);
    if (real != nullptr) real(curl);
}

void curl_easy_reset(CURL* curl) {
    MORVANEL_CURL_REAL(curl_easy_reset);
    if (real != nullptr) real(curl);
}

CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    MORVANEL_CURL_REAL(curl_easy_setopt);
    if (real == nullptr) return CURLE_FAILED_INIT;
    va_list arguments;
    va_start(arguments, option);
    CURLcode result = CURLE_OK;
    // Numbers and sizes alike (curl_off_t is a long here).
    static_assert(std::is_same_v<curl_off_t, long>);
    // Each branch reads another type, which the check for repeated branches does not tell apart.
    if (option < CURLOPTTYPE_OBJECTPOINT ||
        (option >= CURLOPTTYPE_OFF_T &&
         option < CURLOPTTYPE_BLOB)) {  // NOLINT(bugprone-branch-clone)
        result = real(handle, option, va_arg(arguments, long));
    } else if (option >= CURLOPTTYPE_FUNCTIONPOINT && option < CURLOPTTYPE_OFF_T) {
        using AnyFunction = void (*)();
        result = real(handle, option, va_arg(arguments, AnyFunction));
    } else {  // objects, strings, lists and blobs
        result = real(handle, option, va_arg(arguments, void*));
    }
    va_end(arguments);
    return result;
}

CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
    MORVANEL_CURL_REAL(curl_easy_getinfo);
    if (real == nullptr) return CURLE_FAILED_INIT;
    // Every kind of information is given back through a pointer.
    va_list arguments;
    va_start(arguments, info);
    const CURLcode result = real(handle, info, va_arg(arguments, void*));
    va_end(arguments);
    return result;
}

const char* curl_easy_strerror(CURLcode code) {
    MORVANEL_CURL_REAL(curl_easy_strerror);
    return real == nullptr ? "libcurl could not be loaded" : real(code);
}

CURLM* curl_multi_init() {
    MORVANEL_CURL_REAL(curl_multi_init);
    return real == nullptr ? nullptr : real();
}

CURLMcode curl_multi_cleanup(CURLM* multi) {
    MORVANEL_CURL_REAL(curl_multi_cleanup);
    return real == nullptr ? CURLM_BAD_HANDLE : real(multi);
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* handle) {
    MORVANEL_CURL_REAL(curl_multi_add_handle);
    return real == nullptr ? CURLM_BAD_HANDLE : real(multi, handle);
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* handle) {
    MORVANEL_CURL_REAL(curl_multi_remove_handle);
    return real == nullptr ? CURLM_BAD_HANDLE : real(multi, handle);
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
    MORVANEL_CURL_REAL(curl_multi_perform);
    return real == nullptr ? CURLM_BAD_HANDLE : real(multi, running);
}

CURLMcode curl_multi_poll(CURLM* multi_handle, curl_waitfd extra_fds[], unsigned int extra_nfds,
                          int timeout_ms, int* ret) {
    MORVANEL_CURL_REAL(curl_multi_poll);
    return real == nullptr ? CURLM_BAD_HANDLE
                           : real(multi_handle, extra_fds, extra_nfds, timeout_ms, ret);
}

CURLMcode curl_multi_wakeup(CURLM* multi) {
    MORVANEL_CURL_REAL(curl_multi_wakeup);
    return real == nullptr ? CURLM_BAD_HANDLE : real(multi);
}

CURLMcode curl_multi_timeout(CURLM* multi, long* milliseconds) {
    MORVANEL_CURL_REAL(curl_multi_timeout);
    return real == nullptr ? CURLM_BAD_HANDLE : real(multi, milliseconds);
}

CURLMsg* curl_multi_info_read(CURLM* multi_handle, int* msgs_in_queue) {
    MORVANEL_CURL_REAL(curl_multi_info_read);
    return real == nullptr ? nullptr : real(multi_handle, msgs_in_queue);
}

CURLU* curl_url() {
    MORVANEL_CURL_REAL(curl_url);
    return real == nullptr ? nullptr : real();
}

void curl_url_cleanup(CURLU* handle) {
    MORVANEL_CURL_REAL(curl_url_cleanup);
    if (real != nullptr) real(handle);
}

CURLUcode curl_url_get(CURLU* handle, CURLUPart what, char** part, unsigned int flags) {
    MORVANEL_CURL_REAL(curl_url_get);
    return real == nullptr ? CURLUE_OUT_OF_MEMORY : real(handle, what, part, flags);
}

CURLUcode curl_url_set(CURLU* handle, CURLUPart what, const char* part, unsigned int flags) {
    MORVANEL_CURL_REAL(curl_url_set);
    return real == nullptr ? CURLUE_OUT_OF_MEMORY : real(handle, what, part, flags);
}

const char* curl_url_strerror(CURLUcode code) {
    MORVANEL_CURL_REAL(curl_url_strerror);
    return real == nullptr ? "libcurl could not be loaded" : real(code);
}

}  // extern "C"
