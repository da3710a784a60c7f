#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace quorvel::codesign {

// A detached CMS SignedData with exactly one signer, as stored in a bundle's
// CodeSignature.p7s. Parsing trusts nothing; `verify` checks the signature itself, but not
// who signed (that is the requirement's business).
class CmsSignature {
 public:
  // dataLoss for bytes that are not such a signature.
  static Result<CmsSignature> parse(std::string_view der);

  CmsSignature(CmsSignature&&) noexcept;
  CmsSignature& operator=(CmsSignature&&) noexcept;
  ~CmsSignature();

  // DER certificates: the signer's, then each issuer found among the carried certificates, in
  // chain order (a link counts only when the issuer's key verifies the certificate). Empty when
  // the signature carries no signer certificate. Certificates off the chain are left out.
  const std::vector<std::string>& certificates() const { return certificates_; }

  // Ok when the signature is a SHA-256 signature over exactly `content` by the signer
  // certificate; permissionDenied otherwise.
  Status verify(std::string_view content) const;

 private:
  struct Impl;
  CmsSignature(std::unique_ptr<Impl> impl, std::vector<std::string> certificates);

  std::unique_ptr<Impl> impl_;
  std::vector<std::string> certificates_;
};

}  // namespace quorvel::codesign
