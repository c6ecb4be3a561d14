#include "core/http/net/certificate_names.h"

#include "support/case_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tov::net {
namespace {

using Address = std::vector<unsigned char>;

const Address kLoopback4 = {127, 0, 0, 1};
const Address kLoopback6 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
const Address kDocumentation6 = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xab, 0xcd};

struct MatchCase {
    std::string host;
    CertificateNames names;
    HostMatch expected;
};

class AddressHost : public ::testing::TestWithParam<MatchCase> {};

TEST_P(AddressHost, IsNamedByTheCertificatesAddressesOnly) {
    const MatchCase& c = GetParam();
    EXPECT_EQ(MatchAddressHost(c.host, c.names), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AddressHost,
    ::testing::Values(
        // IPv4: the address entry, in every spelling a resolver reads as digits.
        MatchCase{"127.0.0.1", {{}, {kLoopback4}}, HostMatch::Named},
        MatchCase{"127.1", {{}, {kLoopback4}}, HostMatch::Named},
        MatchCase{"0x7f.0.0.1", {{}, {kLoopback4}}, HostMatch::Named},
        MatchCase{"0177.0.0.01", {{}, {kLoopback4}}, HostMatch::Named},
        MatchCase{"2130706433", {{}, {kLoopback4}}, HostMatch::Named},
        MatchCase{"127.0.0.1.", {{}, {kLoopback4}}, HostMatch::Named},
        MatchCase{"127.0.0.2", {{}, {kLoopback4}}, HostMatch::NotNamed},
        // DNS entries never name an address, whatever wildcard or digits they carry.
        MatchCase{"127.0.0.1", {{"*.0.0.1"}, {}}, HostMatch::NotNamed},
        MatchCase{"127.0.0.1", {{"127.0.0.1", "*.0.1", "*"}, {}}, HostMatch::NotNamed},
        MatchCase{"127.0.0.1", {{"*.0.0.1"}, {{10, 0, 0, 1}}}, HostMatch::NotNamed},
        // IPv6: any spelling and case of the same 16 bytes; a 4-byte entry is another address.
        MatchCase{"::1", {{}, {kLoopback6}}, HostMatch::Named},
        MatchCase{"0:0:0:0:0:0:0:1", {{}, {kLoopback6}}, HostMatch::Named},
        MatchCase{"2001:DB8::ABCD", {{}, {kDocumentation6}}, HostMatch::Named},
        MatchCase{"2001:0db8:0:0::abcd", {{}, {kDocumentation6}}, HostMatch::Named},
        MatchCase{"::ffff:127.0.0.1",
                  {{}, {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1}}},
                  HostMatch::Named},
        MatchCase{"fe80::1%eth0",
                  {{}, {{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}}},
                  HostMatch::Named},
        MatchCase{"::1", {{"::1", "*"}, {kLoopback4}}, HostMatch::NotNamed},
        MatchCase{"::ffff:127.0.0.1", {{}, {kLoopback4}}, HostMatch::NotNamed},
        // What looks like an address but is none is named by nothing.
        MatchCase{"1::2::3", {{"1::2::3"}, {}}, HostMatch::NotNamed},
        MatchCase{"::1:", {{}, {kLoopback6}}, HostMatch::NotNamed},
        MatchCase{"1:2:3:4:5:6:7:8:9", {{}, {}}, HostMatch::NotNamed},
        MatchCase{"256.0.0.1", {{"256.0.0.1"}, {{0, 0, 0, 1}}}, HostMatch::NotNamed},
        MatchCase{"1.2.3.4.5", {{"1.2.3.4.5"}, {}}, HostMatch::NotNamed},
        MatchCase{"127.0.0.08", {{"127.0.0.08"}, {kLoopback4}}, HostMatch::NotNamed},
        // A name is the SSL policy's, addresses in the certificate or not.
        MatchCase{"localhost", {{"localhost"}, {kLoopback4}}, HostMatch::IsName},
        MatchCase{"Example.TEST", {{}, {}}, HostMatch::IsName},
        MatchCase{"1.2.3.example", {{}, {{1, 2, 3, 0}}}, HostMatch::IsName},
        MatchCase{"0x7f.example", {{}, {}}, HostMatch::IsName}),
    [](const auto& info) { return tov::test::CaseName(info.index, info.param.host); });

} // namespace
} // namespace tov::net
