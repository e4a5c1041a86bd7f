/*
 * Streams the body into a ModuleHeaderReader, going on only while it reports need_more, then
 * finishes the reader so a body cut short still yields a result.
 */
#include "lookup/module_header_fetch.h"

#include "net/streamed_body.h"

namespace morvanel {

FetchedModuleHeader fetch_module_header(std::string_view url, const DownloadOptions& options) {
    ModuleHeaderReader reader;
    FetchedModuleHeader fetched;
    fetched.fetch = stream_body(url, options, [&reader](std::string_view piece) {
        return reader.feed(piece) == ModuleHeaderReader::State::need_more;
    });
    reader.finish();
    fetched.header = reader.result();
    return fetched;
}

}  // namespace morvanel
