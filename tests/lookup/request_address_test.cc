#include "lookup/request_address.h"

#include <gtest/gtest.h>

namespace morvanel {
namespace {

TEST(RequestAddress, AccountIsOneSafeQueryValue) {
    const std::string origin = "http://space.morvanel.example";
    const std::string prefix =
        "http://space.morvanel.example/cgi-bin/custom/"
        "get_custom_window.cgi?type=qzml&t=0.6372&uin=";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"123456789", "123456789"},
        {"", ""},
        {" 12 ", "%2012%20"},
        {"1&uin=2", "1%26uin%3D2"},
        {"1#x", "1%23x"},
        {"100%", "100%25"},
        {"1\r\nHost: evil", "1%0D%0AHost%3A%20evil"},
        {"\xD6\xD0\xCE\xC4", "%D6%D0%CE%C4"},
        {"a-b.c_d~e/f?g", "a-b.c_d~e%2Ff%3Fg"},
    };
    for (const auto& [account, encoded] : cases) {
        SCOPED_TRACE(account);
        EXPECT_EQ(request_address(origin, account), prefix + encoded);
    }
}

TEST(RequestAddress, PathAndAccountFollowTheOriginAsTheyStand) {
    EXPECT_EQ(
        request_address("https://[::1]:8443", "10001"),
        "https://[::1]:8443/cgi-bin/custom/get_custom_window.cgi?type=qzml&t=0.6372&uin=10001");
}

}  // namespace
}  // namespace morvanel
