/*
 * Checks that bytes_to_text keeps only the bytes before the first zero byte, keeps them all when
 * none is zero, and passes high bytes through unchanged, from a named string or a temporary.
 */
#include "net/page_fetch.h"

#include <gtest/gtest.h>

namespace morvanel {
namespace {

TEST(BytesToText, StopsAtTheFirstZeroByte) {
    using namespace std::string_literals;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"abc\0def"s, "abc"},
        {"\0abc"s, ""},
        {"", ""},
        {"abc", "abc"},
        {"\xD6\xD0\xCE\xC4", "\xD6\xD0\xCE\xC4"},
    };
    for (const auto& [bytes, text] : cases) {
        SCOPED_TRACE(testing::PrintToString(bytes));
        EXPECT_EQ(bytes_to_text(bytes), text);
        EXPECT_EQ(bytes_to_text(std::string(bytes)), text);
    }
}

}  // namespace
}  // namespace morvanel
