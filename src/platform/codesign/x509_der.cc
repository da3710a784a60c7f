/*
 * Converts one X.509 certificate between DER bytes and an OpenSSL X509 object held by X509Ptr.
 */
#include "platform/codesign/x509_der.h"

#include <openssl/crypto.h>

namespace quorvel::codesign {

X509Ptr x509FromDer(std::string_view der) {
  const auto* start = reinterpret_cast<const unsigned char*>(der.data());
  const unsigned char* p = start;
  // d2i_X509 moves p past the bytes it parsed, so p shows where the certificate ended.
  X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  // Trailing bytes mean this was not one certificate.
  if (cert && p != start + der.size()) return nullptr;
  return cert;
}

std::string x509ToDer(X509* cert) {
  unsigned char* bytes = nullptr;
  const int length = i2d_X509(cert, &bytes);
  if (length < 0) return {};
  std::string der(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
  // i2d_X509 allocated the buffer itself, so it is freed only after it has been copied.
  OPENSSL_free(bytes);
  return der;
}

}  // namespace quorvel::codesign
