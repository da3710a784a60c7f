#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace quorvel {

using Sha256Digest = std::array<std::uint8_t, 32>;

// An incremental SHA-256. Not thread-safe; movable.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::span<const std::byte> bytes);
  void update(std::string_view text);
  // Returns the digest of everything given so far and starts over empty.
  Sha256Digest finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

Sha256Digest sha256(std::span<const std::byte> bytes);
Sha256Digest sha256(std::string_view text);
// Lowercase hex of the digest.
std::string sha256Hex(std::span<const std::byte> bytes);
std::string sha256Hex(std::string_view text);

// Hashes the whole file behind `fd` from offset 0 in bounded reads (pread), whatever the
// descriptor's position, which is left unchanged. Fails for descriptors that cannot seek.
Result<Sha256Digest> sha256OfFile(int fd);
// Opens `path` as a regular file (a symbolic link as last component is refused) and hashes it.
Result<Sha256Digest> sha256OfFile(const std::filesystem::path& path);

}  // namespace quorvel
