#include <gtest/gtest.h>

#include "firmware/download/ftp_download.h"
#include "testing/test_platform.h"

namespace {

using namespace firmware;

TEST(ParseFtpHost, AcceptsHostOrHostColonPort) {
    struct Case {
        const char* setting;
        std::optional<std::string> host;
        int port;
    };
    const Case cases[] = {
        {"ftp.corvan.example", "ftp.corvan.example", 21},
        {"127.0.0.1:2121", "127.0.0.1", 2121},
        {"my_host-1:65535", "my_host-1", 65535},
        {"host:1", "host", 1},
        {"", std::nullopt, 0},
        {"host:", std::nullopt, 0},
        {":21", std::nullopt, 0},
        {"host:0", std::nullopt, 0},
        {"host:65536", std::nullopt, 0},
        {"host:-1", std::nullopt, 0},
        {"host:+21", std::nullopt, 0},
        {"host:21x", std::nullopt, 0},
        {"host:1:2", std::nullopt, 0},
        {"[::1]:21", std::nullopt, 0},  // IPv6 literals are not taken
        {"user@host", std::nullopt, 0},
        {"host/path", std::nullopt, 0},
        {"host?x", std::nullopt, 0},
        {"a host", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        const std::optional<FtpServerAddress> address = ParseFtpHost(c.setting);
        ASSERT_EQ(address.has_value(), c.host.has_value()) << c.setting;
        if (address) {
            EXPECT_EQ(address->host, *c.host) << c.setting;
            EXPECT_EQ(address->port, c.port) << c.setting;
        }
    }
}

TEST(FtpHostSetting, EnvironmentOverridesTheBuildDefault) {
    ScopedEnvironment host("TESSEL_FTP_HOST", nullptr);
    EXPECT_EQ(FtpHostSetting(), TESSEL_FTP_HOST_DEFAULT);
    host.Set("");
    EXPECT_EQ(FtpHostSetting(), TESSEL_FTP_HOST_DEFAULT);
    host.Set("127.0.0.1:2121");
    EXPECT_EQ(FtpHostSetting(), "127.0.0.1:2121");
}

}  // namespace
