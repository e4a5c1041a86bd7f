#include "lookup/module_header.h"

#include <gtest/gtest.h>

#include <string>

namespace morvanel {
namespace {

using namespace std::string_literals;

TEST(ModuleFileHeader, ReadsTheSignatureVersionAndDeclaredLength) {
    struct Case {
        std::string bytes;
        ModuleCompression compression;
        int version;
        std::uint32_t length;
    };
    const Case cases[] = {
        {"FWS\x0a\x11\x00\x00\x00"s, ModuleCompression::none, 10, 17},
        {"CWS\x08\x10\x27\x00\x00rest"s, ModuleCompression::zlib, 8, 10'000},
        {"ZWS\x0d\xff\xff\xff\xff"s, ModuleCompression::lzma, 13, 0xffff'ffffU},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.substr(0, 3));
        const auto header = read_module_file_header(c.bytes);
        ASSERT_TRUE(header.has_value());
        EXPECT_EQ(header->compression, c.compression);
        EXPECT_EQ(header->version, c.version);
        EXPECT_EQ(header->declared_length, c.length);
    }
}

TEST(ModuleFileHeader, RefusesWhatIsNoModule) {
    for (const std::string& bytes :
         {""s, "FWS\x0a\x11\x00\x00"s, "fws\x0a\x11\x00\x00\x00"s, "GWS\x0a\x11\x00\x00\x00"s,
          "<html><body>"s, "\0\0\0\0\0\0\0\0"s}) {
        SCOPED_TRACE(bytes);
        EXPECT_FALSE(read_module_file_header(bytes).has_value());
    }
}

}  // namespace
}  // namespace morvanel
