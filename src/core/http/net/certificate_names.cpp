/*
 * Decides whether a host written as an IP address appears among the IP entries of a certificate's
 * alternative names. MatchAddressHost treats a host as an address when it has a colon or its last
 * label is a number. AddressOfHost then parses it to raw bytes, IPv6 through Ipv6Address and IPv4
 * through Ipv4Address, which reads each dotted part with Ipv4Part in the loose forms a resolver
 * takes. The bytes are compared whole, so 4 bytes never match a 16-byte entry.
 */
#include "core/http/net/certificate_names.h"

#include "core/text/ascii.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace tov::net {

namespace {

// One part of an IPv4 address as inet_aton reads it: decimal, octal after "0", hex after "0x".
std::optional<std::uint64_t> Ipv4Part(std::string_view part) {
    // A lone "0" stays decimal, since the octal test needs two characters; "010" reads as 8 and
    // "08" fails.
    int base = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        base = 16;
        part.remove_prefix(2);
    } else if (part.size() >= 2 && part[0] == '0') {
        base = 8;
        part.remove_prefix(1);
    }
    if (part.empty()) {
        // A bare "0x" reads as zero, while an empty decimal part, as in "1..2", fails.
        return base == 16 ? std::optional<std::uint64_t>(0) : std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : part) {
        int digit = 0;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && AsciiToLower(c) >= 'a' && AsciiToLower(c) <= 'f') {
            digit = AsciiToLower(c) - 'a' + 10;
        } else {
            return std::nullopt;
        }
        if (digit >= base) {
            return std::nullopt;
        }
        value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
        // Checked after each digit, so that a long run of digits fails before the value can
        // overflow.
        if (value > 0xFFFFFFFFu) {
            return std::nullopt;
        }
    }
    return value;
}

std::optional<std::vector<unsigned char>> Ipv4Address(std::string_view host) {
    if (!host.empty() && host.back() == '.') {
        host.remove_suffix(1); // a resolver takes one closing dot
    }
    std::vector<std::uint64_t> parts;
    for (;;) {
        const std::size_t dot = host.find('.');
        const auto part = Ipv4Part(host.substr(0, dot));
        if (!part || parts.size() == 4) {
            return std::nullopt;
        }
        parts.push_back(*part);
        if (dot == std::string_view::npos) {
            break;
        }
        host.remove_prefix(dot + 1);
    }
    // All but the last part are one byte each; the last fills the bytes that are left.
    std::uint64_t value = 0;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        if (parts[i] > 0xFF) {
            return std::nullopt;
        }
        value |= parts[i] << (8 * (3 - i));
    }
    // The last part may fill the bytes the missing parts leave: for "127.1" that is 24 bits, so
    // the address is 127.0.0.1. A single part takes all 32 bits, a bound Ipv4Part already keeps.
    const std::size_t lastBits = 8 * (5 - parts.size());
    if (lastBits < 32 && parts.back() >> lastBits != 0) {
        return std::nullopt;
    }
    value |= parts.back();
    return std::vector<unsigned char>{
        static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
        static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
}

std::optional<std::vector<unsigned char>> Ipv6Address(std::string_view host) {
    // The zone is cut off first, so "fe80::1%eth0" reads as fe80::1.
    host = host.substr(0, host.find('%'));
    std::vector<unsigned char> head;
    std::vector<unsigned char> tail;
    bool compressed = false;
    if (host.substr(0, 2) == "::") {
        compressed = true;
        host.remove_prefix(2);
    }
    while (!host.empty()) {
        // Groups before "::" go to head and those after it go to tail; zeros fill the gap at the
        // end.
        std::vector<unsigned char>& bytes = compressed ? tail : head;
        const std::size_t colon = host.find(':');
        const std::string_view group = host.substr(0, colon);
        if (colon == std::string_view::npos && group.find('.') != std::string_view::npos) {
            // Four bytes in IPv4's dotted form close the address.
            const auto v4 = Ipv4Address(group);
            // Only the full four-part dotted form is taken, so "::127.1" fails though Ipv4Address
            // alone would read it.
            if (!v4 || std::count(group.begin(), group.end(), '.') != 3) {
                return std::nullopt;
            }
            bytes.insert(bytes.end(), v4->begin(), v4->end());
            host = {};
            break;
        }
        if (group.empty() || group.size() > 4) {
            return std::nullopt;
        }
        unsigned value = 0;
        for (const char c : group) {
            const char lower = AsciiToLower(c);
            if (c >= '0' && c <= '9') {
                value = value * 16 + static_cast<unsigned>(c - '0');
            } else if (lower >= 'a' && lower <= 'f') {
                value = value * 16 + static_cast<unsigned>(lower - 'a' + 10);
            } else {
                return std::nullopt;
            }
        }
        bytes.push_back(static_cast<unsigned char>(value >> 8));
        bytes.push_back(static_cast<unsigned char>(value));
        if (colon == std::string_view::npos) {
            break;
        }
        host.remove_prefix(colon + 1);
        if (host.substr(0, 1) == ":") {
            if (compressed) {
                return std::nullopt; // "::" only once
            }
            compressed = true;
            host.remove_prefix(1);
        } else if (host.empty()) {
            return std::nullopt; // a closing single colon
        }
    }
    const std::size_t size = head.size() + tail.size();
    // Without "::" there must be exactly eight groups; with it, at least one group must be left
    // for it to stand for. For "::1", tail holds two bytes and head is padded with fourteen zeros.
    if (size > 16 || (!compressed && size != 16) || (compressed && size == 16)) {
        return std::nullopt;
    }
    head.resize(16 - tail.size(), 0);
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// A name whose last label is a number is meant as an IPv4 address (as browsers read hosts).
bool EndsInNumber(std::string_view host) {
    if (!host.empty() && host.back() == '.') {
        host.remove_suffix(1);
    }
    const std::size_t dot = host.rfind('.');
    const std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
    // The digit test also takes a label such as "09", which Ipv4Part refuses as octal; "com" fails
    // both tests, so "example.com" stays a name.
    return !last.empty() &&
           (std::all_of(last.begin(), last.end(), IsAsciiDigit) || Ipv4Part(last).has_value());
}

std::optional<std::vector<unsigned char>> AddressOfHost(std::string_view host) {
    if (host.find(':') != std::string_view::npos) {
        return Ipv6Address(host);
    }
    return Ipv4Address(host);
}

} // namespace

HostMatch MatchAddressHost(std::string_view host, const CertificateNames& names) {
    const bool address = host.find(':') != std::string_view::npos || EndsInNumber(host);
    if (!address) {
        return HostMatch::IsName;
    }
    const auto bytes = AddressOfHost(host);
    if (!bytes) {
        return HostMatch::NotNamed;
    }
    const bool named =
        std::find(names.Addresses.begin(), names.Addresses.end(), *bytes) != names.Addresses.end();
    return named ? HostMatch::Named : HostMatch::NotNamed;
}

} // namespace tov::net
