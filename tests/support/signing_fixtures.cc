/*
 * Builds throwaway EC P-256 certificates with OpenSSL and hands them out in the forms tests need.
 * issuedBy makes a fresh key, fills in serial, validity, subject, issuer and extensions, then
 * signs with the issuer's key. selfSigned passes an issuer with no Impl, so the certificate names
 * and signs itself. Each TestCertificate owns its X509 and key through Impl, and der, pem, sha1Hex
 * and identity all read from it. Any OpenSSL failure throws std::runtime_error naming the step.
 */
#include "support/signing_fixtures.h"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdint>
#include <span>
#include <stdexcept>

#include "platform/hash/hex.h"
#include "support/write_file.h"

namespace quorvel::test {
namespace fs = std::filesystem;
namespace {

// Turns every OpenSSL failure into an exception, so a fixture never goes on with a half-built
// object.
void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("OpenSSL fixture: ") + what);
}

// Copies the whole contents of a memory BIO; the BIO keeps its buffer, so callers free the BIO
// only after this returns.
std::string bioText(BIO* bio) {
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(length));
}

// The context names the issuer, so an extension derived from it is built against the right
// certificate.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  check(extension != nullptr && X509_add_ext(cert, extension, -1) == 1, "extension");
  X509_EXTENSION_free(extension);
}

// Adds a non-critical extension whose value is an encoded ASN.1 NULL; OBJ_txt2obj with 1 accepts
// only dotted numeric OIDs, so a short name here fails the check.
void addMarker(X509* cert, const std::string& oid) {
  ASN1_OBJECT* object = OBJ_txt2obj(oid.c_str(), 1);
  ASN1_OCTET_STRING* value = ASN1_OCTET_STRING_new();
  static const unsigned char kAsn1Null[] = {0x05, 0x00};
  check(object && value && ASN1_OCTET_STRING_set(value, kAsn1Null, sizeof kAsn1Null) == 1, "marker value");
  X509_EXTENSION* extension = X509_EXTENSION_create_by_OBJ(nullptr, object, 0, value);
  check(extension != nullptr && X509_add_ext(cert, extension, -1) == 1, "marker");
  X509_EXTENSION_free(extension);
  ASN1_OCTET_STRING_free(value);
  ASN1_OBJECT_free(object);
}

}  // namespace

// A null Impl stands for "no issuer" and is only ever built by selfSigned.
struct TestCertificate::Impl {
  X509* cert = nullptr;
  EVP_PKEY* key = nullptr;
  ~Impl() {
    X509_free(cert);
    EVP_PKEY_free(key);
  }
};

TestCertificate::TestCertificate(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TestCertificate::TestCertificate(TestCertificate&&) noexcept = default;
TestCertificate& TestCertificate::operator=(TestCertificate&&) noexcept = default;
TestCertificate::~TestCertificate() = default;

TestCertificate TestCertificate::selfSigned(const CertificateSpec& spec) {
  // The empty issuer makes issuedBy take the new certificate and its own key as issuer.
  return issuedBy(TestCertificate(std::unique_ptr<Impl>()), spec);
}

TestCertificate TestCertificate::issuedBy(const TestCertificate& issuer, const CertificateSpec& spec) {
  auto impl = std::make_unique<Impl>();
  impl->key = EVP_EC_gen("P-256");
  impl->cert = X509_new();
  check(impl->key && impl->cert, "key or certificate");
  X509* cert = impl->cert;
  // With no issuer, the issuer name becomes the certificate's own subject and its own key signs
  // it.
  X509* issuerCert = issuer.impl_ ? issuer.impl_->cert : cert;
  EVP_PKEY* issuerKey = issuer.impl_ ? issuer.impl_->key : impl->key;

  unsigned char serial[16];
  check(RAND_bytes(serial, sizeof serial) == 1, "serial");
  // Clearing the top bit keeps the 128-bit random serial positive, so its DER integer needs no
  // leading zero byte.
  serial[0] &= 0x7f;
  BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
  check(number && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert)), "serial number");
  BN_free(number);
  // Version value 2 means X.509 v3, which extensions require.
  check(X509_set_version(cert, 2) == 1, "version");
  const long day = 24 * 60 * 60;
  // Normally valid from a day ago for 3650 days; with expired, from two days ago until one day
  // ago, so notAfter is already past.
  X509_gmtime_adj(X509_getm_notBefore(cert), spec.expired ? -2 * day : -day);
  X509_gmtime_adj(X509_getm_notAfter(cert), spec.expired ? -day : 3650 * day);

  X509_NAME* name = X509_get_subject_name(cert);
  const auto add = [&](const char* field, const std::string& value) {
    check(X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8,
                                     reinterpret_cast<const unsigned char*>(value.c_str()), -1, -1, 0) == 1,
          "name");
  };
  add("CN", spec.commonName);
  if (spec.organizationalUnit) add("OU", *spec.organizationalUnit);
  // Must follow the subject entries: for a self-signed certificate issuerCert is cert, so this
  // copies the subject just filled in.
  check(X509_set_issuer_name(cert, X509_get_subject_name(issuerCert)) == 1, "issuer");
  check(X509_set_pubkey(cert, impl->key) == 1, "public key");

  // An authority gets CA:TRUE with keyCertSign, a leaf CA:FALSE with digitalSignature, both
  // critical.
  addExtension(cert, issuerCert, NID_basic_constraints, spec.isCertificateAuthority ? "critical,CA:TRUE" : "critical,CA:FALSE");
  addExtension(cert, issuerCert, NID_key_usage, spec.isCertificateAuthority ? "critical,keyCertSign" : "critical,digitalSignature");
  // "hash" derives the identifier from the public key, so X509_set_pubkey has to come first.
  addExtension(cert, issuerCert, NID_subject_key_identifier, "hash");
  for (const std::string& oid : spec.markerOids) addMarker(cert, oid);
  // Signing comes last because the signature covers every field and extension set above.
  check(X509_sign(cert, issuerKey, EVP_sha256()) > 0, "signature");
  return TestCertificate(std::move(impl));
}

std::string TestCertificate::der() const {
  unsigned char* bytes = nullptr;
  const int length = i2d_X509(impl_->cert, &bytes);
  check(length > 0, "DER");
  std::string der(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
  OPENSSL_free(bytes);
  return der;
}

std::string TestCertificate::pem() const {
  BIO* bio = BIO_new(BIO_s_mem());
  check(bio && PEM_write_bio_X509(bio, impl_->cert) == 1, "PEM");
  std::string text = bioText(bio);
  BIO_free(bio);
  return text;
}

std::string TestCertificate::sha1Hex() const {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // Requiring 20 bytes pins the SHA-1 size, so toHex yields 40 digits.
  check(X509_digest(impl_->cert, EVP_sha1(), digest, &length) == 1 && length == 20, "digest");
  return toHex(std::span<const std::uint8_t>(digest, length));
}

codesign::SigningIdentity TestCertificate::identity(const fs::path& folder,
                                                    const std::vector<const TestCertificate*>& chain) const {
  writeFile(folder / "cert.pem", pem());
  BIO* bio = BIO_new(BIO_s_mem());
  // The key is written without a cipher, so the file needs no passphrase to load.
  check(bio && PEM_write_bio_PrivateKey(bio, impl_->key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "key PEM");
  writeFile(folder / "key.pem", bioText(bio));
  BIO_free(bio);
  std::optional<fs::path> chainFile;
  // With no chain, chainFile stays empty and load receives no chain file.
  if (!chain.empty()) {
    std::string text;
    for (const TestCertificate* cert : chain) text += cert->pem();
    chainFile = folder / "chain.pem";
    writeFile(*chainFile, text);
  }
  Result<codesign::SigningIdentity> identity =
      codesign::SigningIdentity::load(folder / "cert.pem", folder / "key.pem", chainFile);
  check(identity.isOk(), "loading the identity");
  return std::move(identity).value();
}

// overwrite_existing lets a test rebuild the same bundle, and the mode is set to 0755 whatever the
// source's mode was.
void makeBundle(const fs::path& bundle, const std::string& identifier, const fs::path& executable) {
  fs::create_directories(bundle / "Contents/MacOS");
  writeFile(bundle / "Contents/Info.json", "{\"CFBundleIdentifier\": \"" + identifier + "\", \"CFBundleExecutable\": \"" +
                                               executable.filename().string() + "\"}\n");
  const fs::path copy = bundle / "Contents/MacOS" / executable.filename();
  fs::copy_file(executable, copy, fs::copy_options::overwrite_existing);
  fs::permissions(copy, fs::perms(0755));
}

}  // namespace quorvel::test
