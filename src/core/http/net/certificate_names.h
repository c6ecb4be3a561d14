#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tov::net {

// What a server certificate's subject alternative names hold, as the TLS stack reads them.
struct CertificateNames {
    std::vector<std::string> Dns;
    std::vector<std::vector<unsigned char>> Addresses; // 4 or 16 bytes each
};

enum class HostMatch { Named, NotNamed, IsName };

// For a host written as an address (IPv4 in any form a resolver reads as digits: "127.0.0.1",
// "127.1", "0x7f.1"; IPv6 without brackets, a zone after "%" left out), whether the certificate
// names it: by its IP address entries only, never by a DNS entry, whatever that says or spells
// (the browsers' rule). A host with a colon that is no IPv6 address is named by nothing. For a
// name: IsName, which the system's SSL policy decides.
HostMatch MatchAddressHost(std::string_view host, const CertificateNames& names);

} // namespace tov::net
