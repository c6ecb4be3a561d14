// TLS from Schannel through SSPI over our own connections; the certificate is checked here,
// not by Schannel, so that a failure can say why.
#include "core/http/net/tls.h"

#include "core/http/net/system_text_win32.h"
#include "core/http/net/tls_records.h"

#include <winsock2.h>
#include <windows.h>
// The chain parameters' URL timeout, and SCH_CREDENTIALS (the form that offers TLS 1.3).
#define CERT_CHAIN_PARA_HAS_EXTRA_FIELDS
#define SCHANNEL_USE_BLACKLISTS
#include <wincrypt.h>
#include <subauth.h>
#include <schannel.h>
#define SECURITY_WIN32
#include <security.h>
#include <wininet.h> // SECURITY_FLAG_IGNORE_REVOCATION, for the SSL policy

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

namespace tov::net {

namespace {

using SteadyClock = std::chrono::steady_clock;

// A handshake (certificate chain included) larger than this is no server we want to hear.
constexpr std::size_t kHandshakeLimit = std::size_t{1} * 1024 * 1024;
// Reads take many records at once: each read of the socket costs more than its bytes.
constexpr std::size_t kReadPiece = 256 * 1024;
// A read's worth on top of a record that is not complete yet.
constexpr std::size_t kRecordInputLimit = kReadPiece + kTlsRecordHeaderSize + kMaxTlsRecordBody;
// Rounds of the handshake that read nothing (requests for a client certificate, say).
constexpr int kMaxRoundsWithoutInput = 16;

// ISC_REQ_ALLOCATE_MEMORY makes the stack allocate output tokens, which every path here frees with
// FreeContextBuffer; ISC_REQ_MANUAL_CRED_VALIDATION leaves the certificate to
// VerifyServerCertificate.
constexpr DWORD kContextFlags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT |
                                ISC_REQ_CONFIDENTIALITY | ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM |
                                ISC_REQ_EXTENDED_ERROR | ISC_REQ_MANUAL_CRED_VALIDATION;
// Enabled in the legacy credentials; kOlderProtocols is disabled in the modern form and rejected
// once more by CheckProtocol.
constexpr DWORD kAllowedProtocols = SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT;
constexpr DWORD kOlderProtocols =
    SP_PROT_SSL2_CLIENT | SP_PROT_SSL3_CLIENT | SP_PROT_TLS1_0_CLIENT | SP_PROT_TLS1_1_CLIENT;

// The system message followed by the code in eight hex digits; status -1 prints 0xFFFFFFFF, and
// without a message the text is "error 0xFFFFFFFF".
std::string StatusText(long status) {
    const std::string message = SystemMessageText(static_cast<unsigned long>(status));
    char code[16];
    std::snprintf(code, sizeof(code), "0x%08lX", static_cast<unsigned long>(status));
    return message.empty() ? std::string("error ") + code : message + " (" + code + ")";
}

// Raises Timeout once the deadline is reached, so callers never get a wait of zero or less; longer
// spans are capped at INT_MAX milliseconds.
int MsLeft(SteadyClock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    if (left.count() <= 0) {
        throw Timeout("The secure connection's handshake timed out");
    }
    return static_cast<int>(std::min<long long>(left.count(), INT_MAX));
}

// Loaded with the first secure connection rather than at start-up: most widgets fetch plain
// http, and every DLL loaded before the first paint delays it.
const SecurityFunctionTableA& Sspi() {
    // A function-local static is set up once even with several threads; a failed load stays
    // nullptr, so every later call raises again without retrying.
    static const SecurityFunctionTableA* const table = [] {
        HMODULE library = ::LoadLibraryExA("secur32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        const auto init =
            library ? reinterpret_cast<INIT_SECURITY_INTERFACE_A>(reinterpret_cast<void (*)()>(
                          ::GetProcAddress(library, SECURITY_ENTRYPOINT_ANSIA)))
                    : nullptr;
        return init ? init() : nullptr;
    }();
    // EncryptMessage and DecryptMessage are later called through the table without further checks,
    // so a table lacking them is refused here.
    if (table == nullptr || table->EncryptMessage == nullptr || table->DecryptMessage == nullptr) {
        throw Error("Secure connections (https) are not available: the system's security "
                    "support (secur32.dll) could not be loaded");
    }
    return *table;
}

// Owns the credential handle; valid is set only after a successful acquire, so a failed
// AcquireCredentials leaves nothing to free.
struct Credentials {
    CredHandle handle{};
    bool valid = false;
    ~Credentials() {
        if (valid) {
            Sspi().FreeCredentialsHandle(&handle);
        }
    }
};

// Newer systems take the protocols to leave out (and offer TLS 1.3 only this way); older ones
// the protocols to use.
void AcquireCredentials(Credentials& credentials) {
    // SCH_CRED_MANUAL_CRED_VALIDATION matches the context flag above; SCH_CRED_NO_DEFAULT_CREDS
    // keeps the stack from supplying a client certificate on its own, which Handshake meets as
    // SEC_I_INCOMPLETE_CREDENTIALS.
    constexpr DWORD kFlags =
        SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS | SCH_USE_STRONG_CRYPTO;
    TimeStamp expiry{};
    TLS_PARAMETERS parameters{};
    parameters.grbitDisabledProtocols = kOlderProtocols;
    SCH_CREDENTIALS modern{};
    modern.dwVersion = SCH_CREDENTIALS_VERSION;
    modern.dwFlags = kFlags;
    modern.cTlsParameters = 1;
    modern.pTlsParameters = &parameters;
    SECURITY_STATUS status = Sspi().AcquireCredentialsHandleA(
        nullptr, const_cast<char*>(UNISP_NAME_A), SECPKG_CRED_OUTBOUND, nullptr, &modern, nullptr,
        nullptr, &credentials.handle, &expiry);
    // Runs only when the modern form failed: first TLS 1.2 and 1.3, then TLS 1.2 alone; the first
    // success ends the loop, and status holds the last attempt.
    for (const DWORD protocols : {kAllowedProtocols, DWORD{SP_PROT_TLS1_2_CLIENT}}) {
        if (status == SEC_E_OK) {
            break;
        }
        SCHANNEL_CRED legacy{};
        legacy.dwVersion = SCHANNEL_CRED_VERSION;
        legacy.dwFlags = kFlags;
        legacy.grbitEnabledProtocols = protocols;
        status = Sspi().AcquireCredentialsHandleA(nullptr, const_cast<char*>(UNISP_NAME_A),
                                                  SECPKG_CRED_OUTBOUND, nullptr, &legacy, nullptr,
                                                  nullptr, &credentials.handle, &expiry);
    }
    if (status != SEC_E_OK) {
        throw Error("Could not set up a secure connection: " + StatusText(status));
    }
    credentials.valid = true;
}

// Frees the certificate context the query returns when the verification ends, whether by return or
// by throw.
struct CertContext {
    PCCERT_CONTEXT cert = nullptr;
    ~CertContext() {
        if (cert != nullptr) {
            ::CertFreeCertificateContext(cert);
        }
    }
};

// Frees the built chain on every exit from the verification.
struct ChainContext {
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    ~ChainContext() {
        if (chain != nullptr) {
            ::CertFreeCertificateChain(chain);
        }
    }
};

// Uses the ANSI code page, matching the narrow SSPI calls that take the same name; the first call
// measures, the second fills, and a failed measure gives an empty string.
std::wstring Wide(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    const int length =
        ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(std::max(length, 0)), L'\0');
    if (length > 0) {
        ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                              length);
    }
    return wide;
}

// Codes meaning the revocation state could not be had, as opposed to a revoked certificate; the
// policy check lets these through.
bool IsRevocationUnknown(DWORD error) {
    return error == static_cast<DWORD>(CRYPT_E_NO_REVOCATION_CHECK) ||
           error == static_cast<DWORD>(CRYPT_E_REVOCATION_OFFLINE) ||
           error == static_cast<DWORD>(CERT_E_REVOCATION_FAILURE);
}

// Zero when the chain passes the SSL policy for serverName, otherwise the policy's error, or the
// call's own error when the check cannot run (E_FAIL when none is set). serverName is taken
// non-const because the structure wants a mutable pointer.
DWORD SslPolicyError(PCCERT_CHAIN_CONTEXT chain, std::wstring& serverName, DWORD checks) {
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
    ssl.cbSize = sizeof(ssl);
    ssl.dwAuthType = AUTHTYPE_SERVER;
    ssl.fdwChecks = checks;
    ssl.pwszServerName = serverName.data();
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof(policy);
    policy.dwFlags = CERT_CHAIN_POLICY_IGNORE_ALL_REV_UNKNOWN_FLAGS;
    policy.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof(status);
    if (!::CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status)) {
        return ::GetLastError() != 0 ? ::GetLastError() : static_cast<DWORD>(E_FAIL);
    }
    return status.dwError;
}

// Marked noreturn so that each case of the switch below can end in it without a break.
[[noreturn]] void ThrowUntrusted(const std::string& serverName, const std::string& why) {
    throw Error("The certificate of " + serverName + " is not trusted: " + why);
}

// The chain to a trusted root and the SSL policy for the name that was asked for. Revocation is
// checked as far as it can be: only a revocation state that cannot be had passes.
void VerifyServerCertificate(CtxtHandle& context, const std::string& serverName,
                             SteadyClock::time_point deadline) {
    // The certificate context the stack returns is owned by remote from here on.
    CertContext remote;
    if (Sspi().QueryContextAttributesA(&context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &remote.cert) !=
            SEC_E_OK ||
        remote.cert == nullptr) {
        ThrowUntrusted(serverName, "the server sent no certificate");
    }
    // Requires the chain to be valid for server authentication; a certificate without that usage
    // shows up as CERT_TRUST_IS_NOT_VALID_FOR_USAGE below.
    char serverAuth[] = szOID_PKIX_KP_SERVER_AUTH;
    LPSTR usages[] = {serverAuth};
    CERT_CHAIN_PARA para{};
    para.cbSize = sizeof(para);
    para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    para.RequestedUsage.Usage.cUsageIdentifier = 1;
    para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    // Fetching missing issuers or revocation data may take the time left, never more than 15 s;
    // with no time left, MsLeft raises Timeout.
    para.dwUrlRetrievalTimeout = static_cast<DWORD>(std::min(MsLeft(deadline), 15000));
    ChainContext chain;
    // Revocation is checked for every certificate except the root; the accumulative flag makes the
    // URL timeout cover all fetches together. The server's own store supplies the intermediates it
    // sent.
    if (!::CertGetCertificateChain(nullptr, remote.cert, nullptr, remote.cert->hCertStore, &para,
                                   CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT |
                                       CERT_CHAIN_REVOCATION_ACCUMULATIVE_TIMEOUT,
                                   nullptr, &chain.chain) ||
        chain.chain == nullptr) {
        ThrowUntrusted(serverName, "its chain could not be built: " +
                                       StatusText(static_cast<long>(::GetLastError())));
    }
    // The chain's own state first: the policy below reports one error only, and a revocation
    // state it cannot have must never hide another.
    constexpr DWORD kRevocationUnknown =
        CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;
    // Removes the revocation-unknown bits, so an offline revocation check alone leaves chainErrors
    // at 0.
    const DWORD chainErrors = chain.chain->TrustStatus.dwErrorStatus & ~kRevocationUnknown;
    const CERT_SIMPLE_CHAIN* first = chain.chain->cChain > 0 ? chain.chain->rgpChain[0] : nullptr;
    // A single certificate that signs itself; used only to word the message.
    const bool selfSigned =
        first != nullptr && first->cElement == 1 &&
        (first->rgpElement[0]->TrustStatus.dwInfoStatus & CERT_TRUST_IS_SELF_SIGNED) != 0;
    // Checked from the gravest: a revoked certificate is reported as revoked even when it is also
    // expired.
    if (chainErrors & CERT_TRUST_IS_REVOKED) {
        ThrowUntrusted(serverName, "it has been revoked");
    }
    if (chainErrors & (CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN)) {
        ThrowUntrusted(serverName,
                       selfSigned ? "it is self-signed" : "it was issued by an unknown authority");
    }
    if (chainErrors & CERT_TRUST_IS_NOT_TIME_VALID) {
        ThrowUntrusted(serverName, "it has expired or is not valid yet");
    }
    if (chainErrors & CERT_TRUST_IS_NOT_VALID_FOR_USAGE) {
        ThrowUntrusted(serverName, "it is not meant for servers");
    }
    // Any remaining bit is reported by its value.
    if (chainErrors != 0) {
        char bits[16];
        std::snprintf(bits, sizeof(bits), "0x%08lX", static_cast<unsigned long>(chainErrors));
        ThrowUntrusted(serverName, std::string("its chain is not valid (") + bits + ")");
    }
    // Then the SSL policy: the name, and whatever else it checks.
    std::wstring name = Wide(serverName);
    // Revocation was already judged from the chain's state, so the policy skips it;
    // revocation-unknown answers pass anyway.
    const DWORD error = SslPolicyError(chain.chain, name, SECURITY_FLAG_IGNORE_REVOCATION);
    if (error == 0 || IsRevocationUnknown(error)) {
        return;
    }
    // Each case throws, so none falls through into the next.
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
        ThrowUntrusted(serverName, StatusText(static_cast<long>(error)));
    }
}

// Wraps a transport Connection in a Schannel context. Start must run once before any other call:
// credentials, handshake, certificate check, protocol check and stream sizes, then the larger
// record buffer. Encrypted input gathers in input_ and decrypted bytes in plain_; closed_ marks
// the peer's end and wantMore_ an incomplete record.
class SchannelConnection final : public Connection {
public:
    SchannelConnection(std::unique_ptr<Connection> transport, std::string serverName)
        : transport_(std::move(transport)), serverName_(std::move(serverName)),
          input_(kHandshakeLimit) {}

    ~SchannelConnection() override { DropContext(); }

    void Start(int timeoutMs) {
        // A timeout of zero or less makes the deadline now: the client hello is sent, then the
        // first read fails with Timeout.
        const auto deadline =
            SteadyClock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
        AcquireCredentials(credentials_);
        try {
            Handshake(deadline, false);
        } catch (const Timeout&) {
            throw Timeout("The secure connection to " + serverName_ +
                          " timed out in its handshake");
        }
        // Shares the handshake's deadline; a timeout here keeps MsLeft's handshake wording.
        VerifyServerCertificate(context_, serverName_, deadline);
        CheckProtocol();
        if (Sspi().QueryContextAttributesA(&context_, SECPKG_ATTR_STREAM_SIZES, &sizes_) !=
                SEC_E_OK ||
            sizes_.cbMaximumMessage == 0) {
            throw Error("The secure connection gave no message sizes");
        }
        // Handshake messages may grow to kHandshakeLimit; after it, input is bounded by
        // kRecordInputLimit, keeping any bytes already read past the handshake.
        input_ = Rebuffered(kRecordInputLimit);
    }

    // Splits data into pieces of at most cbMaximumMessage and encrypts each in place between its
    // header and trailer.
    void SendAll(const char* data, std::size_t size, int timeoutMs) override {
        RequireOpen();
        std::vector<char> message;
        while (size > 0) {
            const std::size_t piece = std::min<std::size_t>(size, sizes_.cbMaximumMessage);
            message.resize(sizes_.cbHeader + piece + sizes_.cbTrailer);
            std::memcpy(message.data() + sizes_.cbHeader, data, piece);
            SecBuffer buffers[4] = {{sizes_.cbHeader, SECBUFFER_STREAM_HEADER, message.data()},
                                    {static_cast<unsigned long>(piece), SECBUFFER_DATA,
                                     message.data() + sizes_.cbHeader},
                                    {sizes_.cbTrailer, SECBUFFER_STREAM_TRAILER,
                                     message.data() + sizes_.cbHeader + piece},
                                    {0, SECBUFFER_EMPTY, nullptr}};
            SecBufferDesc description{SECBUFFER_VERSION, 4, buffers};
            const SECURITY_STATUS status = Sspi().EncryptMessage(&context_, 0, &description, 0);
            if (status != SEC_E_OK) {
                throw Error("Encrypting the request failed: " + StatusText(status));
            }
            // The sizes are read back after encrypting, since the stack reports how much of each
            // buffer it filled.
            const std::size_t total =
                std::size_t{buffers[0].cbBuffer} + buffers[1].cbBuffer + buffers[2].cbBuffer;
            if (total > message.size()) {
                throw Error("The TLS layer wrote more than its buffer");
            }
            transport_->SendAll(message.data(), total, timeoutMs);
            data += piece;
            size -= piece;
        }
    }

    // Serves decrypted bytes first, then a seen end, then decrypts every whole buffered record
    // before reading again; one deadline covers all reads in this call.
    std::size_t Receive(char* buffer, std::size_t size, int timeoutMs) override {
        RequireOpen();
        const auto deadline =
            SteadyClock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
        for (;;) {
            if (!plain_.Empty()) {
                return plain_.Take(buffer, size);
            }
            if (closed_) {
                return 0;
            }
            // wantMore_ keeps a record the stack called incomplete from being tried again until
            // ReadMore adds bytes.
            if (!wantMore_ && CompleteTlsRecords(input_.Data(), input_.Size()) > 0) {
                // Every whole record there, before the next read.
                do {
                    Decrypt(deadline);
                } while (!closed_ && !wantMore_ &&
                         CompleteTlsRecords(input_.Data(), input_.Size()) > 0);
                continue;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - SteadyClock::now());
            // By now the time left may be 0; the transport is then asked with a timeout of 0.
            if (ReadMore(static_cast<int>(std::max<long long>(left.count(), 0))) == 0) {
                // Bytes still buffered at the transport's end are a cut record.
                if (!input_.Empty()) {
                    throw Error("The server closed the connection inside a TLS record");
                }
                closed_ = true; // without close_notify; the answer's own framing decides
                return 0;
            }
        }
    }

    // Records that arrived unasked may only be the stack's own business (session tickets);
    // decrypted data, a close_notify or a broken record mean the connection is done.
    bool IsIdle() override {
        // Not idle after Close dropped the transport, after the peer's end, or with decrypted data
        // still unread.
        if (!transport_ || closed_ || !plain_.Empty()) {
            return false;
        }
        try {
            // Each round decrypts whole records, asks the transport, or reads without waiting;
            // when the rounds run out the answer is false.
            for (int round = 0; round < kMaxRoundsWithoutInput; ++round) {
                if (!wantMore_ && CompleteTlsRecords(input_.Data(), input_.Size()) > 0) {
                    // A renegotiation inside may wait up to one second.
                    Decrypt(SteadyClock::now() + std::chrono::seconds(1));
                    if (closed_ || !plain_.Empty()) {
                        return false;
                    }
                    continue;
                }
                if (transport_->IsIdle()) {
                    // Nothing more on the socket: idle when no bytes are buffered, or only part of
                    // a record the stack already asked more for.
                    return input_.Empty() || wantMore_;
                }
                // The transport has something or has ended; a read with no wait tells which, and 0
                // is the peer's close.
                if (ReadMore(0) == 0) {
                    return false;
                }
            }
        } catch (const std::exception&) {
        }
        // Also reached after any exception above and when the rounds run out.
        return false;
    }

    // Sends close_notify only while a context exists and the peer has not ended, then frees the
    // context and closes the transport; a second Close finds transport_ empty and does nothing
    // more.
    void Close() override {
        if (transport_ && haveContext_ && !closed_) {
            SendCloseNotify();
        }
        DropContext();
        if (transport_) {
            transport_->Close();
            transport_.reset();
        }
    }

private:
    // A new buffer with another limit holding the unread bytes; PrepareAppend raises if they
    // already pass the new limit.
    TlsInput Rebuffered(std::size_t limit) {
        TlsInput next(limit);
        if (input_.Size() > 0) {
            std::memcpy(next.PrepareAppend(input_.Size()), input_.Data(), input_.Size());
        }
        return next;
    }

    void RequireOpen() const {
        if (!transport_) {
            throw Error("The connection is closed");
        }
    }

    // Called from both Close and the destructor; the flag keeps the context from being deleted
    // twice.
    void DropContext() {
        if (haveContext_) {
            Sspi().DeleteSecurityContext(&context_);
            haveContext_ = false;
        }
    }

    // Reserves kReadPiece bytes at the end, receives into them and keeps only what arrived; on a
    // throw the reserved room is given back, so input_ never holds unfilled bytes. Any new byte
    // clears wantMore_.
    std::size_t ReadMore(int timeoutMs) {
        unsigned char* room = input_.PrepareAppend(kReadPiece);
        std::size_t got = 0;
        try {
            got = transport_->Receive(reinterpret_cast<char*>(room), kReadPiece, timeoutMs);
        } catch (...) {
            input_.Commit(kReadPiece, 0);
            throw;
        }
        input_.Commit(kReadPiece, got);
        if (got > 0) {
            wantMore_ = false;
        }
        return got;
    }

    // Frees the stack-allocated token even when sending throws; each send waits at most 5000 ms at
    // a time, apart from the handshake's deadline.
    void SendToken(SecBuffer& token) {
        if (token.pvBuffer == nullptr) {
            return;
        }
        struct Free {
            void* p;
            ~Free() { Sspi().FreeContextBuffer(p); }
        } freeLater{token.pvBuffer};
        if (token.cbBuffer > 0) {
            transport_->SendAll(static_cast<const char*>(token.pvBuffer), token.cbBuffer, 5000);
        }
    }

    // The handshake, or what the stack asks for after one (renegotiating: tickets, new keys).
    void Handshake(SteadyClock::time_point deadline, bool renegotiating) {
        SECURITY_STATUS status = SEC_I_CONTINUE_NEEDED;
        bool read = false;
        // The first call has no context and no input: it creates context_ and yields the client
        // hello.
        if (!renegotiating) {
            SecBuffer out{0, SECBUFFER_TOKEN, nullptr};
            SecBufferDesc outDescription{SECBUFFER_VERSION, 1, &out};
            unsigned long attributes = 0;
            status = Sspi().InitializeSecurityContextA(
                &credentials_.handle, nullptr, const_cast<char*>(serverName_.c_str()),
                kContextFlags, 0, 0, nullptr, 0, &context_, &outDescription, &attributes, nullptr);
            // Set here so that DropContext frees the context even when a later step throws.
            if (status == SEC_I_CONTINUE_NEEDED || status == SEC_E_OK) {
                haveContext_ = true;
            }
            SendToken(out);
            read = true;
        }
        int idleRounds = 0;
        // After the handshake the stack takes what is there first (a session ticket needs no
        // more from the server).
        bool takeWhatIsThere = renegotiating;
        while (status == SEC_I_CONTINUE_NEEDED || status == SEC_E_INCOMPLETE_MESSAGE ||
               status == SEC_I_INCOMPLETE_CREDENTIALS) {
            if (takeWhatIsThere) {
                // Reads when the last step asked for input or nothing is buffered; otherwise the
                // stack gets the leftover bytes again, at most kMaxRoundsWithoutInput times in a
                // row.
                takeWhatIsThere = false;
            } else if (read || input_.Empty()) {
                if (ReadMore(MsLeft(deadline)) == 0) {
                    throw Error("The server closed the connection during the TLS handshake");
                }
                idleRounds = 0;
            } else if (++idleRounds > kMaxRoundsWithoutInput) {
                throw Error("The TLS handshake with " + serverName_ + " does not end");
            }
            ReadTlsRecordHeader(input_.Data(), input_.Size()); // a plain answer fails here
            // in[1] comes back as SECBUFFER_EXTRA with the count of bytes the stack left unused at
            // the end.
            SecBuffer in[2] = {
                {static_cast<unsigned long>(input_.Size()), SECBUFFER_TOKEN, input_.Data()},
                {0, SECBUFFER_EMPTY, nullptr}};
            SecBufferDesc inDescription{SECBUFFER_VERSION, 2, in};
            SecBuffer out[2] = {{0, SECBUFFER_TOKEN, nullptr}, {0, SECBUFFER_ALERT, nullptr}};
            SecBufferDesc outDescription{SECBUFFER_VERSION, 2, out};
            unsigned long attributes = 0;
            status = Sspi().InitializeSecurityContextA(
                &credentials_.handle, &context_, const_cast<char*>(serverName_.c_str()),
                kContextFlags, 0, 0, &inDescription, 0, nullptr, &outDescription, &attributes,
                nullptr);
            // The alert buffer is only freed; an alert is sent through out[0].
            if (out[1].pvBuffer != nullptr) {
                Sspi().FreeContextBuffer(out[1].pvBuffer);
            }
            // The stack used nothing, so all input stays and more is read.
            if (status == SEC_E_INCOMPLETE_MESSAGE) {
                if (out[0].pvBuffer != nullptr) {
                    Sspi().FreeContextBuffer(out[0].pvBuffer);
                }
                read = true;
                continue;
            }
            // Also a failure's alert goes out, so that the server knows.
            SendToken(out[0]);
            if (status == SEC_I_INCOMPLETE_CREDENTIALS) {
                // No client certificate: go on without one, over the same input.
                read = false;
                continue;
            }
            if (FAILED(status)) {
                throw Error("The secure connection to " + serverName_ +
                            " failed: " + StatusText(status));
            }
            // Only the unused tail stays for the next round; without EXTRA everything was used.
            if (in[1].BufferType == SECBUFFER_EXTRA) {
                input_.KeepExtra(in[1].cbBuffer);
            } else {
                input_.Clear();
            }
            // Empty input means reading next round; leftover bytes go to the stack first.
            read = input_.Empty();
        }
        // The loop also ends on statuses that are neither failures nor asks for more; only
        // SEC_E_OK counts as success.
        if (status != SEC_E_OK) {
            throw Error("The secure connection to " + serverName_ +
                        " failed: " + StatusText(status));
        }
    }

    // Rejects a negotiated protocol from kOlderProtocols.
    void CheckProtocol() {
        SecPkgContext_ConnectionInfo info{};
        if (Sspi().QueryContextAttributesA(&context_, SECPKG_ATTR_CONNECTION_INFO, &info) !=
            SEC_E_OK) {
            return; // the credentials allow nothing older anyway
        }
        if ((info.dwProtocol & kOlderProtocols) != 0) {
            throw Error("The server " + serverName_ + " offers only TLS older than 1.2");
        }
    }

    // Hands all buffered input to the stack, which decrypts in place and marks the plaintext as
    // DATA and the unused bytes as EXTRA.
    void Decrypt(SteadyClock::time_point deadline) {
        unsigned char* const begin = input_.Data();
        const std::size_t size = input_.Size();
        SecBuffer buffers[4] = {{static_cast<unsigned long>(size), SECBUFFER_DATA, begin},
                                {0, SECBUFFER_EMPTY, nullptr},
                                {0, SECBUFFER_EMPTY, nullptr},
                                {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc description{SECBUFFER_VERSION, 4, buffers};
        const SECURITY_STATUS status = Sspi().DecryptMessage(&context_, &description, 0, nullptr);
        // Nothing was used, so the input stays as it is.
        if (status == SEC_E_INCOMPLETE_MESSAGE) {
            wantMore_ = true;
            return;
        }
        if (status == SEC_I_CONTEXT_EXPIRED) {
            closed_ = true; // close_notify
            input_.Clear();
            return;
        }
        // SEC_I_RENEGOTIATE may carry data too; it is handled after the buffers, so that KeepExtra
        // first leaves only the bytes the handshake is to take.
        if (status != SEC_E_OK && status != SEC_I_RENEGOTIATE) {
            throw Error("Reading the secure connection failed: " + StatusText(status));
        }
        std::size_t extra = 0;
        for (const SecBuffer& buffer : buffers) {
            if (buffer.BufferType == SECBUFFER_DATA && buffer.cbBuffer > 0) {
                // Decrypted in place: it must lie inside what was given.
                const auto* data = static_cast<const unsigned char*>(buffer.pvBuffer);
                // Rejects a DATA buffer that starts before begin or runs past begin + size.
                if (data < begin || data > begin + size ||
                    buffer.cbBuffer > static_cast<std::size_t>(begin + size - data)) {
                    throw Error("The TLS layer returned data outside its buffer");
                }
                plain_.Append(data, buffer.cbBuffer);
            } else if (buffer.BufferType == SECBUFFER_EXTRA) {
                extra = buffer.cbBuffer;
            }
        }
        input_.KeepExtra(extra);
        if (status == SEC_I_RENEGOTIATE) {
            // The renegotiating handshake first gives the stack the bytes kept above, then reads
            // within the same deadline.
            Handshake(deadline, true);
        }
    }

    // The shutdown is a control token followed by one more InitializeSecurityContext call that
    // yields the close_notify record; every failure is swallowed so that Close goes on.
    void SendCloseNotify() {
        try {
            DWORD type = SCHANNEL_SHUTDOWN;
            SecBuffer control{sizeof(type), SECBUFFER_TOKEN, &type};
            SecBufferDesc controlDescription{SECBUFFER_VERSION, 1, &control};
            if (Sspi().ApplyControlToken(&context_, &controlDescription) != SEC_E_OK) {
                return;
            }
            SecBuffer out{0, SECBUFFER_TOKEN, nullptr};
            SecBufferDesc outDescription{SECBUFFER_VERSION, 1, &out};
            unsigned long attributes = 0;
            Sspi().InitializeSecurityContextA(
                &credentials_.handle, &context_, const_cast<char*>(serverName_.c_str()),
                kContextFlags, 0, 0, nullptr, 0, nullptr, &outDescription, &attributes, nullptr);
            if (out.pvBuffer != nullptr) {
                struct Free {
                    void* p;
                    ~Free() { Sspi().FreeContextBuffer(p); }
                } freeLater{out.pvBuffer};
                // Never waits: a peer that does not read is not worth a pause.
                transport_->SendAll(static_cast<const char*>(out.pvBuffer), out.cbBuffer, 0);
            }
        } catch (const std::exception&) {
        }
    }

    std::unique_ptr<Connection> transport_;
    std::string serverName_;
    // Freed by its own destructor, after the destructor's DropContext has run, so the context
    // never outlives its credentials.
    Credentials credentials_;
    CtxtHandle context_{};
    bool haveContext_ = false;
    SecPkgContext_StreamSizes sizes_{};
    // Bounded by kHandshakeLimit during the handshake and by kRecordInputLimit after Start.
    TlsInput input_;
    TlsPlain plain_;
    // Set on close_notify or on the transport's end; Receive then returns 0.
    bool closed_ = false;
    bool wantMore_ = false; // the stack asked for more than the records there
};

} // namespace

// Always true in this build: Sspi() loads the library only when first needed, so a missing library
// shows as an error from StartTls.
bool TlsAvailable() {
    return true;
}

std::unique_ptr<Connection> StartTls(std::unique_ptr<Connection> transport,
                                     const std::string& serverName, int timeoutMs) {
    auto connection = std::make_unique<SchannelConnection>(std::move(transport), serverName);
    // When Start throws, the unique_ptr destroys the connection, which frees the context and
    // destroys the transport with it.
    connection->Start(timeoutMs);
    return connection;
}

} // namespace tov::net
