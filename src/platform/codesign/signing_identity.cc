/*
 * Loads a certificate, its private key and an optional chain from PEM files into OpenSSL objects
 * held by Impl, and signs content with them. load reads each file into a memory BIO, checks that
 * the key belongs to the certificate, and leaves an empty chain stack when no chain file is given.
 * sign builds a detached CMS in three steps, CMS_sign, CMS_add1_signer and CMS_final, then writes
 * it out as DER.
 */
#include "platform/codesign/signing_identity.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <climits>
#include <utility>

#include "platform/codesign/openssl_handles.h"
#include "platform/files/regular_file.h"

namespace quorvel::codesign {
namespace {

// 1 MiB, which also keeps the int cast of the size in readPem in range.
constexpr std::size_t kMaxPemBytes = 1 << 20;

// Returning -1 makes an encrypted PEM fail to read rather than prompting for a passphrase.
int refusePassphrase(char*, int, int, void*) { return -1; }

Result<BioPtr> readPem(const std::filesystem::path& path) {
  QUORVEL_ASSIGN_OR_RETURN(std::string pem, readRegularFile(path, kMaxPemBytes, SymlinkPolicy::follow));
  // BIO_new_mem_buf does not copy: keep the text alive in a memory BIO of its own.
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || BIO_write(bio.get(), pem.data(), static_cast<int>(pem.size())) != static_cast<int>(pem.size())) {
    return Status(StatusCode::internal, "out of memory reading \"" + path.string() + "\"");
  }
  return bio;
}

Status invalid(const std::filesystem::path& path, std::string_view what) {
  ERR_clear_error();
  return {StatusCode::invalidArgument, "\"" + path.string() + "\" " + std::string(what)};
}

}  // namespace

struct SigningIdentity::Impl {
  X509Ptr certificate;
  EvpPkeyPtr key;
  X509StackPtr chain;
};

SigningIdentity::SigningIdentity(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SigningIdentity::SigningIdentity(SigningIdentity&&) noexcept = default;
SigningIdentity& SigningIdentity::operator=(SigningIdentity&&) noexcept = default;
SigningIdentity::~SigningIdentity() = default;

Result<SigningIdentity> SigningIdentity::load(const std::filesystem::path& certificate,
                                              const std::filesystem::path& privateKey,
                                              const std::optional<std::filesystem::path>& chain) {
  auto impl = std::make_unique<Impl>();
  {
    QUORVEL_ASSIGN_OR_RETURN(BioPtr bio, readPem(certificate));
    impl->certificate.reset(PEM_read_bio_X509(bio.get(), nullptr, refusePassphrase, nullptr));
    // Only the first certificate in the file is read.
    if (!impl->certificate) return invalid(certificate, "holds no PEM certificate");
  }
  {
    QUORVEL_ASSIGN_OR_RETURN(BioPtr bio, readPem(privateKey));
    impl->key.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, refusePassphrase, nullptr));
    if (!impl->key) return invalid(privateKey, "holds no unencrypted PEM private key");
  }
  // Returns 1 only when the key matches the certificate's public key.
  if (X509_check_private_key(impl->certificate.get(), impl->key.get()) != 1) {
    return invalid(privateKey, "is not the key of the certificate");
  }
  impl->chain.reset(sk_X509_new_null());
  if (chain) {
    QUORVEL_ASSIGN_OR_RETURN(BioPtr bio, readPem(*chain));
    // sk_X509_push takes ownership only on success, so the handle is released after a successful
    // push and still frees the certificate when the push fails.
    while (X509Ptr cert{PEM_read_bio_X509(bio.get(), nullptr, refusePassphrase, nullptr)}) {
      if (!sk_X509_push(impl->chain.get(), cert.get())) return invalid(*chain, "could not be read");
      cert.release();
    }
    ERR_clear_error();  // the end of the file reads as an error
    if (sk_X509_num(impl->chain.get()) == 0) return invalid(*chain, "holds no PEM certificate");
  }
  return SigningIdentity(std::move(impl));
}

Result<std::string> SigningIdentity::sign(std::string_view content) const {
  const Status failed(StatusCode::internal, "could not create the CMS signature");
  // BIO_new_mem_buf takes an int length.
  if (content.size() > INT_MAX) return failed;
  // CMS_PARTIAL leaves the structure unfinished, so a SHA-256 signer can be added before CMS_final
  // reads the content. CMS_DETACHED keeps the content out of the output, and CMS_BINARY passes its
  // bytes through unconverted.
  constexpr unsigned flags = CMS_BINARY | CMS_DETACHED | CMS_PARTIAL;
  const CmsPtr cms(CMS_sign(nullptr, nullptr, impl_->chain.get(), nullptr, flags));
  if (!cms ||
      CMS_add1_signer(cms.get(), impl_->certificate.get(), impl_->key.get(), EVP_sha256(), flags) == nullptr) {
    ERR_clear_error();
    return failed;
  }
  const BioPtr data(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
  const BioPtr out(BIO_new(BIO_s_mem()));
  if (!data || !out || CMS_final(cms.get(), data.get(), nullptr, flags) != 1 ||
      i2d_CMS_bio(out.get(), cms.get()) != 1) {
    ERR_clear_error();
    return failed;
  }
  char* bytes = nullptr;
  // bytes points into out's buffer, so it is copied into the string before out is freed.
  const long length = BIO_get_mem_data(out.get(), &bytes);
  return std::string(bytes, static_cast<std::size_t>(length));
}

}  // namespace quorvel::codesign
