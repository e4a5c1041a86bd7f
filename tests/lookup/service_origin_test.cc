#include "lookup/service_origin.h"

#include <gtest/gtest.h>

#include <string>

#include "net/http_client.h"

namespace morvanel {
namespace {

TEST(ServiceOrigin, AcceptsAnHttpOrHttpsHostWithAnOptionalPort) {
    struct Case {
        std::string text;
        std::string origin;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
        {"HTTPS://A.Example:8443/", "https://a.example:8443"},
        {"https://a.example", "https://a.example"},
        {"http://a.example:1", "http://a.example:1"},
        {"http://a.example:65535", "http://a.example:65535"},
        {"http://a.example:08080", "http://a.example:8080"},
        {"http://[::1]:8080", "http://[::1]:8080"},
        {"http://[FE80::1]", "http://[fe80::1]"},
        {"http://例子.测试", "http://xn--fsqu00a.xn--0zwm56d"},
        {"http://Bücher.example:81/", "http://xn--bcher-kva.example:81"},
        {"http://a_b.example", "http://a_b.example"},
        {"http://" + std::string(kMaxHostLength, 'a'),
         "http://" + std::string(kMaxHostLength, 'a')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const OriginCheck check = check_service_origin(c.text);
        EXPECT_TRUE(check) << check.problem;
        EXPECT_EQ(check.origin, c.origin);
    }
}

TEST(ServiceOrigin, RefusesEverythingElseAndSaysWhy) {
    struct Case {
        std::string text;
        std::string problem;
    };
    const std::string not_an_address = "it is not an address";
    const std::string port = "the port must be a number from 1 to 65535";
    const Case cases[] = {
        {"", not_an_address},
        {"a.example", not_an_address},
        {"a.example:8080", "the scheme must be http or https"},
        {"ftp://a.example", "the scheme must be http or https"},
        {"file:///etc", "the scheme must be http or https"},
        {"javascript:alert(1)", "the scheme must be http or https"},
        {"http:a.example", not_an_address},
        {"http:/a.example", not_an_address},
        {"http://", "it names no host"},
        {"http:///a.example", "it names no host"},
        {"http://:80", "it names no host"},
        {"http://me:secret@a.example", "a user name or password is not accepted"},
        {"http://@a.example", "a user name or password is not accepted"},
        {"http://a.example/?x=1", "a query is not accepted"},
        {"http://a.example?", "a query is not accepted"},
        {"http://a.example#x", "a fragment is not accepted"},
        {"http://a.example#x?y", "a fragment is not accepted"},
        {"http://a.example/x", "a path other than \"/\" is not accepted"},
        {"http://a.example//", "a path other than \"/\" is not accepted"},
        {"http://a.example:0", port},
        {"http://a.example:", port},
        {"http://a.example:65536", port},
        {"http://a.example:99999", port},
        {"http://a.example:123456", port},
        {"http://a.example:+80", port},
        {"http://a.example:8o", port},
        {"http://[::1]:0", port},
        {"http://[::1]x", not_an_address},
        {"http://[::1", not_an_address},
        {"http://[zz]", not_an_address},
        {"http://a b", not_an_address},
        {"http://a.example\n/x", not_an_address},
        {"http://a.example\t", not_an_address},
        {"http://a.example\x7f", not_an_address},
        {"http://a%41.example", "the host is not a valid name"},
        {"http://a*b", "the host is not a valid name"},
        {"http://-例子.测试", "the host is not a valid name"},
        {"http://\xff\xfe", "the host is not a valid name"},
        {"http://" + std::string(kMaxHostLength + 1, 'a'),
         "the host is longer than the 256 bytes a request may name"},
        // Four labels of 60 letters and one that takes 11 in its ASCII form.
        {"http://" + std::string(60, 'a') + "." + std::string(60, 'b') + "." +
             std::string(60, 'c') + "." + std::string(60, 'd') + ".例子",
         "the host is too long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const OriginCheck check = check_service_origin(c.text);
        EXPECT_FALSE(check);
        EXPECT_EQ(check.problem, c.problem);
        EXPECT_EQ(check.origin, "");
    }
}

}  // namespace
}  // namespace morvanel
