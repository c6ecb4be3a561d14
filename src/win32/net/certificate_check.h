#pragma once

#include <windows.h>
// The chain parameters' URL timeout.
#ifndef CERT_CHAIN_PARA_HAS_EXTRA_FIELDS
#define CERT_CHAIN_PARA_HAS_EXTRA_FIELDS
#endif
#include <wincrypt.h>

#include "core/unique.h"

#include <string>

namespace tov::win32 {

using UniqueCertificate = Unique<PCCERT_CONTEXT, ::CertFreeCertificateContext>;

// Whether the server's certificate may be trusted for serverName: its chain to a trusted root,
// the SSL policy, the name (an address only by the certificate's IP entries), and revocation
// as far as it can be had (only a revocation state that cannot be had passes). Fetching what
// the chain needs waits at most urlTimeoutMs. A certificate that fails raises a tov::Error
// saying why.
void VerifyServerCertificate(PCCERT_CONTEXT certificate, const std::string& serverName,
                             DWORD urlTimeoutMs);

} // namespace tov::win32
