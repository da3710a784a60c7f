#pragma once

// DER conversions for this layer's OpenSSL code; private like openssl_handles.h.

#include <string>
#include <string_view>

#include "platform/codesign/openssl_handles.h"

namespace quorvel::codesign {

// Null unless `der` is exactly one certificate.
X509Ptr x509FromDer(std::string_view der);
// Empty when the certificate cannot be encoded.
std::string x509ToDer(X509* cert);

}  // namespace quorvel::codesign
