#pragma once

// Certificates, keys and bundles made with OpenSSL while the tests run; nothing is committed.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/codesign/signing_identity.h"

namespace quorvel::test {

struct CertificateSpec {
  explicit CertificateSpec(std::string name) : commonName(std::move(name)) {}
  CertificateSpec& unit(std::string ou) { organizationalUnit = std::move(ou); return *this; }
  CertificateSpec& marker(std::string oid) { markerOids.push_back(std::move(oid)); return *this; }
  CertificateSpec& authority() { isCertificateAuthority = true; return *this; }
  CertificateSpec& expiredYesterday() { expired = true; return *this; }

  std::string commonName;
  std::optional<std::string> organizationalUnit;
  // Extensions holding an ASN.1 NULL, as the Developer ID markers do.
  std::vector<std::string> markerOids;
  bool isCertificateAuthority = false;
  // Valid from two days ago until yesterday.
  bool expired = false;
};

// An EC P-256 certificate with its private key.
class TestCertificate {
 public:
  static TestCertificate selfSigned(const CertificateSpec& spec);
  static TestCertificate issuedBy(const TestCertificate& issuer, const CertificateSpec& spec);

  TestCertificate(TestCertificate&&) noexcept;
  TestCertificate& operator=(TestCertificate&&) noexcept;
  ~TestCertificate();

  std::string der() const;
  std::string pem() const;
  // X509_digest with SHA-1, as 40 lowercase hex digits.
  std::string sha1Hex() const;

  // Writes cert.pem and key.pem (and chain.pem from `chain`, if any) into `folder` and loads
  // them as a signing identity.
  codesign::SigningIdentity identity(const std::filesystem::path& folder,
                                     const std::vector<const TestCertificate*>& chain = {}) const;

 private:
  struct Impl;
  explicit TestCertificate(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Makes `bundle` (a *.app or *.xpc folder) with Contents/Info.json naming `identifier` and a
// copy of `executable` as Contents/MacOS/<executable's name>, mode 0755.
void makeBundle(const std::filesystem::path& bundle, const std::string& identifier,
                const std::filesystem::path& executable);

}  // namespace quorvel::test
