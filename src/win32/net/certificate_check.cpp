// The check that https rests on: whether the certificate a server showed is one to trust for
// the name that was asked for. Schannel is told not to check it (manual validation) so that a
// failure can say why.
#include "win32/net/certificate_check.h"

#include "core/http/net/certificate_names.h"
#include "core/text/error.h"
#include "win32/os/text.h"
#include "win32/os/win_error.h"

#include <wininet.h> // SECURITY_FLAG_IGNORE_REVOCATION, for the SSL policy

#include <cstdio>

namespace tov::win32 {

namespace {

using UniqueChain = Unique<PCCERT_CHAIN_CONTEXT, ::CertFreeCertificateChain>;
using UniqueLocal = Unique<void*, ::LocalFree>;

// Every rejection goes through here, so each message reads "The certificate of <server> is not
// trusted: <why>".
[[noreturn]] void ThrowUntrusted(const std::string& serverName, const std::string& why) {
    throw Error("The certificate of " + serverName + " is not trusted: " + why);
}

// These three results mean the revocation status could not be learned: no check, offline, or check
// failed. VerifyServerCertificate lets them pass.
bool IsRevocationUnknown(DWORD error) {
    return error == static_cast<DWORD>(CRYPT_E_NO_REVOCATION_CHECK) ||
           error == static_cast<DWORD>(CRYPT_E_REVOCATION_OFFLINE) ||
           error == static_cast<DWORD>(CERT_E_REVOCATION_FAILURE);
}

UniqueChain BuildChain(PCCERT_CONTEXT certificate, const std::string& serverName,
                       DWORD urlTimeoutMs) {
    // A mutable copy is needed, since the usage array holds LPSTR.
    char serverAuth[] = szOID_PKIX_KP_SERVER_AUTH;
    LPSTR usages[] = {serverAuth};
    CERT_CHAIN_PARA para{};
    para.cbSize = sizeof(para);
    // The chain must carry the server-authentication usage; a certificate without it gets
    // CERT_TRUST_IS_NOT_VALID_FOR_USAGE.
    para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    para.RequestedUsage.Usage.cUsageIdentifier = 1;
    para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    para.dwUrlRetrievalTimeout = urlTimeoutMs;
    UniqueChain chain;
    // The certificate's own store is searched too, so intermediates that came with it can complete
    // the chain. Revocation is checked for every element except the root, and the URL timeout
    // accumulates over all fetches instead of applying to each one.
    const BOOL ok = ::CertGetCertificateChain(
        nullptr, certificate, nullptr, certificate->hCertStore, &para,
        CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT | CERT_CHAIN_REVOCATION_ACCUMULATIVE_TIMEOUT,
        nullptr, chain.Put());
    if (!ok || !chain) {
        ThrowUntrusted(serverName, "its chain could not be built: " +
                                       StatusMessage(static_cast<long>(::GetLastError())));
    }
    return chain;
}

// The chain's own state first: the policy reports one error only, and a revocation state it
// cannot have must never hide another.
void CheckChainState(PCCERT_CHAIN_CONTEXT chain, const std::string& serverName, bool selfSigned) {
    constexpr DWORD kRevocationUnknown =
        CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;
    // The unknown and offline revocation bits are masked out, so a chain with only those bits
    // passes here.
    const DWORD errors = chain->TrustStatus.dwErrorStatus & ~kRevocationUnknown;
    // The order decides which reason is shown when several bits are set: a certificate that is
    // both revoked and expired is reported as revoked.
    if (errors & CERT_TRUST_IS_REVOKED) {
        ThrowUntrusted(serverName, "it has been revoked");
    }
    if (errors & (CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN)) {
        ThrowUntrusted(serverName,
                       selfSigned ? "it is self-signed" : "it was issued by an unknown authority");
    }
    if (errors & CERT_TRUST_IS_NOT_TIME_VALID) {
        ThrowUntrusted(serverName, "it has expired or is not valid yet");
    }
    if (errors & CERT_TRUST_IS_NOT_VALID_FOR_USAGE) {
        ThrowUntrusted(serverName, "it is not meant for servers");
    }
    // Any other remaining bits are reported as eight hex digits.
    if (errors != 0) {
        char bits[16];
        std::snprintf(bits, sizeof(bits), "0x%08lX", static_cast<unsigned long>(errors));
        ThrowUntrusted(serverName, std::string("its chain is not valid (") + bits + ")");
    }
}

// serverName is non-const because pwszServerName points into its buffer, which must stay alive for
// the call.
DWORD SslPolicyError(PCCERT_CHAIN_CONTEXT chain, std::wstring& serverName, DWORD checks) {
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
    ssl.cbSize = sizeof(ssl);
    ssl.dwAuthType = AUTHTYPE_SERVER;
    ssl.fdwChecks = checks;
    ssl.pwszServerName = serverName.data();
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof(policy);
    // The policy also ignores unknown revocation, matching CheckChainState.
    policy.dwFlags = CERT_CHAIN_POLICY_IGNORE_ALL_REV_UNKNOWN_FLAGS;
    policy.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof(status);
    if (!::CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status)) {
        // When the call itself fails, its error is returned, or E_FAIL if none was set, so a
        // failure never reads as 0.
        return ::GetLastError() != 0 ? ::GetLastError() : static_cast<DWORD>(E_FAIL);
    }
    // Zero means the policy passed.
    return status.dwError;
}

// The subject alternative names, for the name rule of core.
net::CertificateNames NamesOf(PCCERT_CONTEXT certificate) {
    net::CertificateNames names;
    const CERT_INFO* info = certificate->pCertInfo;
    const CERT_EXTENSION* extension =
        ::CertFindExtension(szOID_SUBJECT_ALT_NAME2, info->cExtension, info->rgExtension);
    CERT_ALT_NAME_INFO* decoded = nullptr;
    DWORD size = 0;
    // A certificate with no such extension, or one that cannot be decoded, yields empty names.
    if (extension == nullptr ||
        !::CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, extension->Value.pbData,
                               extension->Value.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &decoded,
                               &size)) {
        return names;
    }
    // The decoded block was allocated by CryptDecodeObjectEx because of CRYPT_DECODE_ALLOC_FLAG,
    // and owned frees it with LocalFree on return.
    const UniqueLocal owned(decoded);
    for (DWORD i = 0; i < decoded->cAltEntry; ++i) {
        const CERT_ALT_NAME_ENTRY& entry = decoded->rgAltEntry[i];
        if (entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS) {
            const BYTE* bytes = entry.IPAddress.pbData;
            // The raw address bytes are kept, 4 for IPv4 and 16 for IPv6, for core to compare.
            names.Addresses.emplace_back(bytes, bytes + entry.IPAddress.cbData);
        } else if (entry.dwAltNameChoice == CERT_ALT_NAME_DNS_NAME && entry.pwszDNSName) {
            std::string dns;
            for (const wchar_t* c = entry.pwszDNSName; *c != L'\0'; ++c) {
                // Non-ASCII characters become '?', so such a name cannot equal an ASCII host name.
                dns += *c < 0x80 ? static_cast<char>(*c) : '?';
            }
            names.Dns.push_back(std::move(dns));
        }
    }
    return names;
}

} // namespace

void VerifyServerCertificate(PCCERT_CONTEXT certificate, const std::string& serverName,
                             DWORD urlTimeoutMs) {
    const UniqueChain chain = BuildChain(certificate, serverName, urlTimeoutMs);
    // selfSigned holds only when the first simple chain is a single element flagged as
    // self-signed. It changes only the wording of an untrusted-root rejection.
    const CERT_SIMPLE_CHAIN* first = chain.Get()->cChain > 0 ? chain.Get()->rgpChain[0] : nullptr;
    const bool selfSigned =
        first != nullptr && first->cElement == 1 &&
        (first->rgpElement[0]->TrustStatus.dwInfoStatus & CERT_TRUST_IS_SELF_SIGNED) != 0;
    CheckChainState(chain.Get(), serverName, selfSigned);

    // An address is named by the certificate's IP entries alone, which the policy would match
    // against its DNS names too: core decides it, and the policy checks the rest.
    const net::HostMatch address = net::MatchAddressHost(serverName, NamesOf(certificate));
    // Only NotNamed raises here; Named means core matched the address against the certificate's IP
    // entries.
    if (address == net::HostMatch::NotNamed) {
        ThrowUntrusted(serverName, "it was issued for another host name");
    }
    // The policy skips revocation, since CheckChainState has already judged it.
    DWORD checks = SECURITY_FLAG_IGNORE_REVOCATION;
    if (address == net::HostMatch::Named) {
        // For a matched address, the policy's name check is turned off, since it would compare the
        // address against the DNS names.
        checks |= SECURITY_FLAG_IGNORE_CERT_CN_INVALID;
    }
    std::wstring name = AnsiToWide(serverName);
    const DWORD error = SslPolicyError(chain.Get(), name, checks);
    // A revocation status that cannot be learned passes here too.
    if (error == 0 || IsRevocationUnknown(error)) {
        return;
    }
    // ThrowUntrusted never returns, so no case falls through to the next.
    switch (static_cast<long>(error)) {
    case CERT_E_UNTRUSTEDROOT:
    case CERT_E_CHAINING:
        ThrowUntrusted(serverName,
                       selfSigned ? "it is self-signed" : "it was issued by an unknown authority");
    case CERT_E_EXPIRED:
        ThrowUntrusted(serverName, "it has expired or is not valid yet");
    case CERT_E_CN_NO_MATCH:
        ThrowUntrusted(serverName, "it was issued for another host name");
    case CRYPT_E_REVOKED:
        ThrowUntrusted(serverName, "it has been revoked");
    case CERT_E_WRONG_USAGE:
        ThrowUntrusted(serverName, "it is not meant for servers");
    default:
        ThrowUntrusted(serverName, StatusMessage(static_cast<long>(error)));
    }
}

} // namespace tov::win32
