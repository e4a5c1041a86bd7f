// What the sample service serves, all from memory: custom-window pages for a few accounts in
// code page 936, the project's own modules they embed, and one ordinary web page.
//
//   account 10001  four modules, one under a Chinese file name
//   account 10002  one module and the ordinary page
//   account 10003  a window without modules
//   account 10004  the module with a button
//   any other      the service's page for an account that has no window
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace morvanel::sample {

// The path of the custom-window request; the account is its query's "uin".
inline constexpr std::string_view kCustomWindowPath = "/cgi-bin/custom/get_custom_window.cgi";

struct Resource {
    std::string content_type;
    std::string body;
};

class SampleSite {
public:
    // `origin` ("http://127.0.0.1:40123") is where the pages place the modules and the ordinary
    // page. Throws std::runtime_error when the system cannot write code page 936.
    explicit SampleSite(std::string_view origin);

    // The custom-window page of `account`, compared byte for byte.
    const Resource& custom_window(std::string_view account) const;

    // The module or page at `path` (percent-decoded), or null. A module with a Chinese file name
    // is found under its UTF-8 spelling, which a browser sends, and under its code page 936
    // spelling, which the page holds.
    const Resource* find(std::string_view path) const;

private:
    std::map<std::string, Resource, std::less<>> windows_;  // by account
    Resource no_window_;
    std::map<std::string, Resource, std::less<>> files_;  // by path
};

}  // namespace morvanel::sample
