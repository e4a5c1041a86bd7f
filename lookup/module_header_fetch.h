// A module's header from its address: fetched as a save fetches the module, and only as far as
// the header goes.
#pragma once

#include <string_view>

#include "lookup/module_header.h"
#include "net/download.h"

namespace morvanel {

struct FetchedModuleHeader {
    // How the fetch went: no failure when it ended because the header was read, or with the body.
    DownloadResult fetch;
    // The header, or what is wrong with it (after a failed fetch: as far as the bytes went).
    ModuleHeaderResult header;
};

// Fetches `url` under `options` (download.h: 2xx only, the size cap, the time-outs, cancelling)
// and reads the module header from its body, ending the transfer as soon as the header is read
// or found wrong. A body that ends before the header does gives ends_early.
//
//   fetch_module_header("http://127.0.0.1:8080/swf/pinwheel.swf", options)
//     -> fetch: no failure, a few kilobytes received; header: FWS 10, 270 x 184 px, 24 fps
//   fetch_module_header("http://127.0.0.1:8080/missing.swf", options)
//     -> fetch: http_status "HTTP 404 Not Found"; header: ends_early in the file header
FetchedModuleHeader fetch_module_header(std::string_view url, const DownloadOptions& options);

}  // namespace morvanel
