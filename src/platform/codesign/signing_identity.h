#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace quorvel::codesign {

// A certificate, its private key and the issuers to ship with it: what signs a bundle. Keys are
// only ever read from files the caller names; nothing is built in.
class SigningIdentity {
 public:
  // Reads PEM files. `chain` may hold several certificates (intermediates first). An encrypted
  // key is refused rather than prompted for. Errors name the file.
  static Result<SigningIdentity> load(const std::filesystem::path& certificate,
                                      const std::filesystem::path& privateKey,
                                      const std::optional<std::filesystem::path>& chain);

  SigningIdentity(SigningIdentity&&) noexcept;
  SigningIdentity& operator=(SigningIdentity&&) noexcept;
  ~SigningIdentity();

  // A detached binary CMS (SHA-256) over `content`, carrying the certificate and the chain, as
  // DER bytes.
  Result<std::string> sign(std::string_view content) const;

 private:
  struct Impl;
  explicit SigningIdentity(std::unique_ptr<Impl> impl);

  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvel::codesign
