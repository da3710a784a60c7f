/*
 * Hashes a byte span with one EVP_Digest call into a 20-byte array, throwing runtime_error when
 * OpenSSL reports failure.
 */
#include "platform/hash/sha1.h"

#include <stdexcept>

#include <openssl/evp.h>

namespace quorvel {

Sha1Digest sha1(std::span<const std::byte> bytes) {
  Sha1Digest digest{};
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha1(), nullptr) != 1) {
    throw std::runtime_error("OpenSSL SHA-1 failed");
  }
  return digest;
}

}  // namespace quorvel
