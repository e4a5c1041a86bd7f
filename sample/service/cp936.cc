#include "sample/service/cp936.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <memory>
#include <type_traits>

namespace morvanel::sample {
namespace {

struct IconvCloser {
    void operator()(iconv_t converter) const { iconv_close(converter); }
};
using Converter = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvCloser>;

}  // namespace

std::optional<std::string> utf8_to_cp936(std::string_view utf8) {
    iconv_t opened = iconv_open("CP936", "UTF-8");
    // iconv's own way of saying it failed.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    if (opened == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    const Converter converter(opened);

    std::string out;
    std::string in(utf8);  // iconv wants a mutable input pointer
    char* in_at = in.data();
    std::size_t in_left = in.size();
    std::array<char, 4096> buffer{};
    while (in_left > 0) {
        char* out_at = buffer.data();
        std::size_t out_left = buffer.size();
        const std::size_t done = iconv(converter.get(), &in_at, &in_left, &out_at, &out_left);
        out.append(buffer.data(), out_at);
        // A full buffer is the only error worth going on after.
        if (done == static_cast<std::size_t>(-1) && errno != E2BIG) return std::nullopt;
    }
    return out;
}

}  // namespace morvanel::sample
