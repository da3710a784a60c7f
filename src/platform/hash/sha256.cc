/*
 * Wraps an OpenSSL EVP context as an incremental SHA-256. The context is initialized on
 * construction and again after each finish, so one object hashes successive messages. The one-shot
 * functions use a fresh hasher per call. The path form of sha256OfFile opens through
 * openRegularFile and prefixes the path to any read error.
 */
#include "platform/hash/sha256.h"

#include <errno.h>
#include <unistd.h>

#include <new>
#include <stdexcept>
#include <vector>

#include <openssl/evp.h>

#include "platform/base/posix_error.h"
#include "platform/files/regular_file.h"
#include "platform/hash/hex.h"

namespace quorvel {
namespace {

// EVP only fails here on allocation failure or a broken OpenSSL; neither is an input error.
void check(int ok) {
  if (ok != 1) throw std::runtime_error("OpenSSL SHA-256 failed");
}

}  // namespace

struct Sha256::Impl {
  Impl() : ctx(EVP_MD_CTX_new()) {
    // A null context means allocation failed, so it is reported as bad_alloc rather than through
    // check.
    if (ctx == nullptr) throw std::bad_alloc();
    restart();
  }
  ~Impl() { EVP_MD_CTX_free(ctx); }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  void restart() { check(EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr)); }

  EVP_MD_CTX* ctx;
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::span<const std::byte> bytes) {
  // Empty spans skip OpenSSL, so the null data pointer an empty span may carry never reaches
  // EVP_DigestUpdate.
  if (!bytes.empty()) check(EVP_DigestUpdate(impl_->ctx, bytes.data(), bytes.size()));
}

void Sha256::update(std::string_view text) { update(std::as_bytes(std::span(text.data(), text.size()))); }

Sha256Digest Sha256::finish() {
  Sha256Digest digest{};
  unsigned int size = 0;
  check(EVP_DigestFinal_ex(impl_->ctx, digest.data(), &size));
  // Reinitializing right after the final step lets the next update start a new message.
  impl_->restart();
  return digest;
}

Sha256Digest sha256(std::span<const std::byte> bytes) {
  Sha256 hasher;
  hasher.update(bytes);
  return hasher.finish();
}

Sha256Digest sha256(std::string_view text) { return sha256(std::as_bytes(std::span(text.data(), text.size()))); }

std::string sha256Hex(std::span<const std::byte> bytes) { return toHex(sha256(bytes)); }

std::string sha256Hex(std::string_view text) { return toHex(sha256(text)); }

Result<Sha256Digest> sha256OfFile(int fd) {
  std::vector<std::byte> buffer(256 * 1024);
  Sha256 hasher;
  off_t offset = 0;
  for (;;) {
    // pread leaves the descriptor's offset alone, while the local offset advances by each count
    // read.
    const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return posixError("could not read file descriptor " + std::to_string(fd), errno);
    }
    if (n == 0) break;
    hasher.update(std::span(buffer.data(), static_cast<std::size_t>(n)));
    offset += n;
  }
  return hasher.finish();
}

Result<Sha256Digest> sha256OfFile(const std::filesystem::path& path) {
  QUORVEL_ASSIGN_OR_RETURN(UniqueFd fd, openRegularFile(path));
  Result<Sha256Digest> digest = sha256OfFile(fd.get());
  if (!digest.isOk()) {
    // Keeps the read's status code and puts the path in front of the descriptor-based message.
    return Status(digest.status().code(), "could not hash \"" + path.string() + "\": " + digest.status().message());
  }
  return digest;
}

}  // namespace quorvel
