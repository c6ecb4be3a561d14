// TLS from Schannel through SSPI over our own connections; the certificate is checked by
// certificate_check.cpp, not by Schannel, so that a failure can say why.
#include "core/http/net/tls.h"

#include "core/http/net/tls_records.h"
#include "core/unique.h"
#include "win32/net/certificate_check.h"
#include "win32/os/late_binding.h"
#include "win32/os/win_error.h"

// SCH_CREDENTIALS: the form that offers TLS 1.3.
#define SCHANNEL_USE_BLACKLISTS
#include <subauth.h>
#include <schannel.h>
#define SECURITY_WIN32
#include <security.h>

#include <algorithm>
#include <chrono>
#include <climits>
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

constexpr DWORD kContextFlags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT |
                                ISC_REQ_CONFIDENTIALITY | ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM |
                                ISC_REQ_EXTENDED_ERROR | ISC_REQ_MANUAL_CRED_VALIDATION;
constexpr DWORD kAllowedProtocols = SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT;
constexpr DWORD kOlderProtocols =
    SP_PROT_SSL2_CLIENT | SP_PROT_SSL3_CLIENT | SP_PROT_TLS1_0_CLIENT | SP_PROT_TLS1_1_CLIENT;

std::string StatusText(long status) {
    return win32::StatusMessage(status);
}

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
    static const SecurityFunctionTableA* const table = [] {
        const auto init = win32::LateBound<INIT_SECURITY_INTERFACE_A>(
            win32::SystemLibrary("secur32.dll"), SECURITY_ENTRYPOINT_ANSIA);
        return init ? init() : nullptr;
    }();
    if (table == nullptr || table->EncryptMessage == nullptr || table->DecryptMessage == nullptr) {
        throw Error("Secure connections (https) are not available: the system's security "
                    "support (secur32.dll) could not be loaded");
    }
    return *table;
}

// SSPI's handles are two words; both all ones is none (SecInvalidateHandle).
constexpr SecHandle kNoHandle{~ULONG_PTR{0}, ~ULONG_PTR{0}};

void FreeCredentials(CredHandle handle) {
    Sspi().FreeCredentialsHandle(&handle);
}
void DeleteContext(CtxtHandle handle) {
    Sspi().DeleteSecurityContext(&handle);
}
void FreeBuffer(void* buffer) {
    Sspi().FreeContextBuffer(buffer);
}
using UniqueCredentials = Unique<CredHandle, FreeCredentials, kNoHandle>;
using UniqueContext = Unique<CtxtHandle, DeleteContext, kNoHandle>;
using UniqueBuffer = Unique<void*, FreeBuffer>; // what the stack allocated for us

// Newer systems take the protocols to leave out (and offer TLS 1.3 only this way); older ones
// the protocols to use.
UniqueCredentials AcquireCredentials() {
    constexpr DWORD kFlags =
        SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS | SCH_USE_STRONG_CRYPTO;
    TimeStamp expiry{};
    CredHandle handle = kNoHandle;
    TLS_PARAMETERS parameters{};
    parameters.grbitDisabledProtocols = kOlderProtocols;
    SCH_CREDENTIALS modern{};
    modern.dwVersion = SCH_CREDENTIALS_VERSION;
    modern.dwFlags = kFlags;
    modern.cTlsParameters = 1;
    modern.pTlsParameters = &parameters;
    SECURITY_STATUS status = Sspi().AcquireCredentialsHandleA(
        nullptr, const_cast<char*>(UNISP_NAME_A), SECPKG_CRED_OUTBOUND, nullptr, &modern, nullptr,
        nullptr, &handle, &expiry);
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
                                                  nullptr, &handle, &expiry);
    }
    if (status != SEC_E_OK) {
        throw Error("Could not set up a secure connection: " + StatusText(status));
    }
    return UniqueCredentials(handle);
}

// The certificate the server showed in the handshake that made context.
win32::UniqueCertificate RemoteCertificate(CtxtHandle context) {
    win32::UniqueCertificate certificate;
    if (Sspi().QueryContextAttributesA(&context, SECPKG_ATTR_REMOTE_CERT_CONTEXT,
                                       certificate.Put()) != SEC_E_OK) {
        return {};
    }
    return certificate;
}

bool SameCertificate(PCCERT_CONTEXT a, PCCERT_CONTEXT b) {
    return a->cbCertEncoded == b->cbCertEncoded &&
           std::memcmp(a->pbCertEncoded, b->pbCertEncoded, a->cbCertEncoded) == 0;
}

// Whether a request to renegotiate may go on under the protocol agreed (SP_PROT_*).
bool RenegotiationAllowed(DWORD protocol) {
    return (protocol & SP_PROT_TLS1_3_CLIENT) != 0;
}

class SchannelConnection final : public Connection {
public:
    SchannelConnection(std::unique_ptr<Connection> transport, std::string serverName)
        : transport_(std::move(transport)), serverName_(std::move(serverName)),
          input_(kHandshakeLimit) {}

    void Start(int timeoutMs) {
        const auto deadline =
            SteadyClock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
        credentials_ = AcquireCredentials();
        try {
            Handshake(deadline, false);
        } catch (const Timeout&) {
            throw Timeout("The secure connection to " + serverName_ +
                          " timed out in its handshake");
        }
        certificate_ = RemoteCertificate(context_.Get());
        if (!certificate_) {
            throw Error("The certificate of " + serverName_ +
                        " is not trusted: the server sent no certificate");
        }
        win32::VerifyServerCertificate(certificate_.Get(), serverName_,
                                       static_cast<DWORD>(std::min(MsLeft(deadline), 15000)));
        protocol_ = CheckProtocol();
        CtxtHandle context = context_.Get();
        if (Sspi().QueryContextAttributesA(&context, SECPKG_ATTR_STREAM_SIZES, &sizes_) !=
                SEC_E_OK ||
            sizes_.cbMaximumMessage == 0) {
            throw Error("The secure connection gave no message sizes");
        }
        input_ = Rebuffered(kRecordInputLimit);
    }

    void SendAll(const char* data, std::size_t size, int timeoutMs) override {
        RequireOpen();
        CtxtHandle context = context_.Get();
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
            const SECURITY_STATUS status = Sspi().EncryptMessage(&context, 0, &description, 0);
            if (status != SEC_E_OK) {
                throw Error("Encrypting the request failed: " + StatusText(status));
            }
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

    // A TCP close without close_notify is no end of the data but a cut: anyone on the path
    // can close, so an answer that runs to the close must not be taken as whole.
    std::size_t Receive(char* buffer, std::size_t size, int timeoutMs) override {
        RequireOpen();
        const auto deadline =
            SteadyClock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
        for (;;) {
            if (!plain_.Empty()) {
                return plain_.Take(buffer, size);
            }
            if (cut_) {
                throw ConnectionReset(kCut);
            }
            if (closed_) {
                return 0;
            }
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
            if (ReadMore(static_cast<int>(std::max<long long>(left.count(), 0))) == 0) {
                if (!input_.Empty()) {
                    throw Error("The server closed the connection inside a TLS record");
                }
                closed_ = true;
                cut_ = true;
            }
        }
    }

    // Records that arrived unasked may only be the stack's own business (session tickets);
    // decrypted data, a close_notify or a broken record mean the connection is done.
    bool IsIdle() override {
        if (!transport_ || closed_ || !plain_.Empty()) {
            return false;
        }
        try {
            for (int round = 0; round < kMaxRoundsWithoutInput; ++round) {
                if (!wantMore_ && CompleteTlsRecords(input_.Data(), input_.Size()) > 0) {
                    Decrypt(SteadyClock::now() + std::chrono::seconds(1));
                    if (closed_ || !plain_.Empty()) {
                        return false;
                    }
                    continue;
                }
                if (transport_->IsIdle()) {
                    return input_.Empty() || wantMore_;
                }
                if (ReadMore(0) == 0) {
                    return false;
                }
            }
        } catch (const std::exception&) {
        }
        return false;
    }

    void Close() override {
        if (transport_ && context_ && !closed_) {
            SendCloseNotify();
        }
        context_.Reset();
        if (transport_) {
            transport_->Close();
            transport_.reset();
        }
    }

private:
    static constexpr char kCut[] =
        "The secure connection was cut: the server closed it without ending TLS (close_notify)";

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

    std::size_t ReadMore(int timeoutMs) {
        unsigned char* room = input_.PrepareAppend(kReadPiece);
        std::size_t got = 0;
        const ScopeExit commit([&] { input_.Commit(kReadPiece, got); }); // also when it throws
        got = transport_->Receive(reinterpret_cast<char*>(room), kReadPiece, timeoutMs);
        if (got > 0) {
            wantMore_ = false;
        }
        return got;
    }

    void SendToken(const SecBuffer& token) {
        if (token.pvBuffer != nullptr && token.cbBuffer > 0) {
            transport_->SendAll(static_cast<const char*>(token.pvBuffer), token.cbBuffer, 5000);
        }
    }

    // The handshake, or what the stack asks for after one (renegotiating: tickets, new keys).
    void Handshake(SteadyClock::time_point deadline, bool renegotiating) {
        CredHandle credentials = credentials_.Get();
        SECURITY_STATUS status = SEC_I_CONTINUE_NEEDED;
        bool read = false;
        if (!renegotiating) {
            SecBuffer out{0, SECBUFFER_TOKEN, nullptr};
            SecBufferDesc outDescription{SECBUFFER_VERSION, 1, &out};
            unsigned long attributes = 0;
            CtxtHandle fresh = kNoHandle;
            status = Sspi().InitializeSecurityContextA(
                &credentials, nullptr, const_cast<char*>(serverName_.c_str()), kContextFlags, 0, 0,
                nullptr, 0, &fresh, &outDescription, &attributes, nullptr);
            if (status == SEC_I_CONTINUE_NEEDED || status == SEC_E_OK) {
                context_.Reset(fresh);
            }
            const UniqueBuffer token(out.pvBuffer);
            SendToken(out);
            read = true;
        }
        CtxtHandle context = context_.Get();
        int idleRounds = 0;
        // After the handshake the stack takes what is there first (a session ticket needs no
        // more from the server).
        bool takeWhatIsThere = renegotiating;
        while (status == SEC_I_CONTINUE_NEEDED || status == SEC_E_INCOMPLETE_MESSAGE ||
               status == SEC_I_INCOMPLETE_CREDENTIALS) {
            if (takeWhatIsThere) {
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
            SecBuffer in[2] = {
                {static_cast<unsigned long>(input_.Size()), SECBUFFER_TOKEN, input_.Data()},
                {0, SECBUFFER_EMPTY, nullptr}};
            SecBufferDesc inDescription{SECBUFFER_VERSION, 2, in};
            SecBuffer out[2] = {{0, SECBUFFER_TOKEN, nullptr}, {0, SECBUFFER_ALERT, nullptr}};
            SecBufferDesc outDescription{SECBUFFER_VERSION, 2, out};
            unsigned long attributes = 0;
            status = Sspi().InitializeSecurityContextA(
                &credentials, &context, const_cast<char*>(serverName_.c_str()), kContextFlags, 0, 0,
                &inDescription, 0, nullptr, &outDescription, &attributes, nullptr);
            const UniqueBuffer token(out[0].pvBuffer);
            const UniqueBuffer alert(out[1].pvBuffer);
            if (status == SEC_E_INCOMPLETE_MESSAGE) {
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
            if (in[1].BufferType == SECBUFFER_EXTRA) {
                input_.KeepExtra(in[1].cbBuffer);
            } else {
                input_.Clear();
            }
            read = input_.Empty();
        }
        if (status != SEC_E_OK) {
            throw Error("The secure connection to " + serverName_ +
                        " failed: " + StatusText(status));
        }
    }

    // The protocol the handshake agreed on; 0 when the stack does not say.
    DWORD CheckProtocol() {
        SecPkgContext_ConnectionInfo info{};
        CtxtHandle context = context_.Get();
        if (Sspi().QueryContextAttributesA(&context, SECPKG_ATTR_CONNECTION_INFO, &info) !=
            SEC_E_OK) {
            return 0; // the credentials allow nothing older anyway
        }
        if ((info.dwProtocol & kOlderProtocols) != 0) {
            throw Error("The server " + serverName_ + " offers only TLS older than 1.2");
        }
        return info.dwProtocol;
    }

    // A server's request for a new handshake. TLS 1.3 has no renegotiation: what the stack
    // reports so there (tickets, new keys) goes on, and the certificate must still be the one
    // checked. Before 1.3 a new handshake could bring another certificate under the checked
    // name, and servers hardly ever ask for one: refused.
    void Renegotiate(SteadyClock::time_point deadline) {
        if (!RenegotiationAllowed(protocol_)) {
            throw Error("The server " + serverName_ +
                        " asked to renegotiate the secure connection, which is refused");
        }
        Handshake(deadline, true);
        CheckProtocol();
        const win32::UniqueCertificate now = RemoteCertificate(context_.Get());
        if (now && !SameCertificate(now.Get(), certificate_.Get())) {
            throw Error("The server " + serverName_ +
                        " changed its certificate during the secure connection");
        }
    }

    void Decrypt(SteadyClock::time_point deadline) {
        unsigned char* const begin = input_.Data();
        const std::size_t size = input_.Size();
        SecBuffer buffers[4] = {{static_cast<unsigned long>(size), SECBUFFER_DATA, begin},
                                {0, SECBUFFER_EMPTY, nullptr},
                                {0, SECBUFFER_EMPTY, nullptr},
                                {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc description{SECBUFFER_VERSION, 4, buffers};
        CtxtHandle context = context_.Get();
        const SECURITY_STATUS status = Sspi().DecryptMessage(&context, &description, 0, nullptr);
        if (status == SEC_E_INCOMPLETE_MESSAGE) {
            wantMore_ = true;
            return;
        }
        if (status == SEC_I_CONTEXT_EXPIRED) {
            closed_ = true; // close_notify
            input_.Clear();
            return;
        }
        if (status != SEC_E_OK && status != SEC_I_RENEGOTIATE) {
            throw Error("Reading the secure connection failed: " + StatusText(status));
        }
        std::size_t extra = 0;
        for (const SecBuffer& buffer : buffers) {
            if (buffer.BufferType == SECBUFFER_DATA && buffer.cbBuffer > 0) {
                // Decrypted in place: it must lie inside what was given.
                const auto* data = static_cast<const unsigned char*>(buffer.pvBuffer);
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
            Renegotiate(deadline);
        }
    }

    void SendCloseNotify() {
        try {
            CredHandle credentials = credentials_.Get();
            CtxtHandle context = context_.Get();
            DWORD type = SCHANNEL_SHUTDOWN;
            SecBuffer control{sizeof(type), SECBUFFER_TOKEN, &type};
            SecBufferDesc controlDescription{SECBUFFER_VERSION, 1, &control};
            if (Sspi().ApplyControlToken(&context, &controlDescription) != SEC_E_OK) {
                return;
            }
            SecBuffer out{0, SECBUFFER_TOKEN, nullptr};
            SecBufferDesc outDescription{SECBUFFER_VERSION, 1, &out};
            unsigned long attributes = 0;
            Sspi().InitializeSecurityContextA(
                &credentials, &context, const_cast<char*>(serverName_.c_str()), kContextFlags, 0, 0,
                nullptr, 0, nullptr, &outDescription, &attributes, nullptr);
            const UniqueBuffer token(out.pvBuffer);
            if (out.pvBuffer != nullptr) {
                // Never waits: a peer that does not read is not worth a pause.
                transport_->SendAll(static_cast<const char*>(out.pvBuffer), out.cbBuffer, 0);
            }
        } catch (const std::exception&) {
        }
    }

    std::unique_ptr<Connection> transport_;
    std::string serverName_;
    UniqueCredentials credentials_;
    UniqueContext context_;                // after the credentials: it goes first
    win32::UniqueCertificate certificate_; // the one checked
    DWORD protocol_ = 0;
    SecPkgContext_StreamSizes sizes_{};
    TlsInput input_;
    TlsPlain plain_;
    bool closed_ = false;
    bool cut_ = false;      // closed by TCP alone, without close_notify
    bool wantMore_ = false; // the stack asked for more than the records there
};

} // namespace

bool TlsAvailable() {
    return true;
}

std::unique_ptr<Connection> StartTls(std::unique_ptr<Connection> transport,
                                     const std::string& serverName, int timeoutMs) {
    auto connection = std::make_unique<SchannelConnection>(std::move(transport), serverName);
    connection->Start(timeoutMs);
    return connection;
}

} // namespace tov::net
