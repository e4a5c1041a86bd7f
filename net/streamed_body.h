// What an address serves, handed over piece by piece to whoever reads it, for a reader that needs
// only the start of a body (a module's header) and stops the transfer there.
#pragma once

#include <functional>
#include <string_view>

#include "net/download.h"

namespace morvanel {

// Takes the next piece of a body; gives whether it wants more. It must not throw.
using BodyReader = std::function<bool(std::string_view piece)>;

// Fetches `url` as download() does (download.h: the same request, only a 2xx answer, the size
// cap and time-outs of `options`, cancelling through options.on_progress) and hands the body to
// `read` instead of a file. When `read` wants no more, the transfer ends there and the result is
// no failure. `options.existing` plays no part. Blocks until the end; never throws.
//
//   ModuleHeaderReader header;
//   stream_body(url, options, [&](std::string_view piece) {
//       return header.feed(piece) == ModuleHeaderReader::State::need_more;
//   });
DownloadResult stream_body(std::string_view url, const DownloadOptions& options,
                           const BodyReader& read);

}  // namespace morvanel
