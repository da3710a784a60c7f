/*
 * Parses and checks a detached CMS SignedData with OpenSSL. parse requires the DER to be consumed
 * exactly, to be SignedData without embedded content, and to have one signer. It then builds the
 * chain from the carried certificate that matches the signer, repeatedly adding an unused carried
 * certificate whose issuer check passes and whose key verifies the current one. The parsed CMS
 * stays in Impl for verify. verify requires SHA-256, checks the signature over the given bytes,
 * and confirms that the certificate used is the chain's first.
 */
#include "platform/codesign/cms_signature.h"

#include <openssl/err.h>
#include <openssl/objects.h>

#include <algorithm>
#include <climits>
#include <utility>

#include "platform/codesign/x509_der.h"

namespace quorvel::codesign {
namespace {

// More than any real chain; bounds the work on a hostile signature.
constexpr int kMaxCertificates = 16;

bool issued(X509* issuer, X509* subject) {
  // Name matching alone is not enough: the issuer's public key must also verify the subject's
  // signature, so a certificate that only copies an issuer name is never linked.
  if (X509_check_issued(issuer, subject) != X509_V_OK) return false;
  EVP_PKEY* key = X509_get0_pubkey(issuer);
  return key != nullptr && X509_verify(subject, key) == 1;
}

std::vector<std::string> signerChain(CMS_ContentInfo* cms, CMS_SignerInfo* signer) {
  const X509StackPtr carried(CMS_get1_certs(cms));
  if (!carried) return {};
  const int count = sk_X509_num(carried.get());
  // More than kMaxCertificates carried certificates gives an empty chain, while parse still
  // succeeds.
  if (count > kMaxCertificates) return {};
  X509* current = nullptr;
  // The first carried certificate that matches the signer identifier becomes the leaf; if none
  // matches, the chain stays empty.
  for (int i = 0; i < count && current == nullptr; ++i) {
    X509* cert = sk_X509_value(carried.get(), i);
    if (CMS_SignerInfo_cert_cmp(signer, cert) == 0) current = cert;
  }
  std::vector<std::string> chain;
  std::vector<X509*> used;
  while (current != nullptr) {
    chain.push_back(x509ToDer(current));
    used.push_back(current);
    X509* next = nullptr;
    // used keeps each certificate in the chain at most once, so the loop ends after at most count
    // links, even with a self-signed root or certificates that issue each other.
    for (int i = 0; i < count && next == nullptr; ++i) {
      X509* candidate = sk_X509_value(carried.get(), i);
      if (std::find(used.begin(), used.end(), candidate) == used.end() &&
          issued(candidate, current)) {
        next = candidate;
      }
    }
    current = next;
  }
  return chain;
}

}  // namespace

struct CmsSignature::Impl {
  CmsPtr cms;
};

CmsSignature::CmsSignature(std::unique_ptr<Impl> impl, std::vector<std::string> certificates)
    : impl_(std::move(impl)), certificates_(std::move(certificates)) {}
CmsSignature::CmsSignature(CmsSignature&&) noexcept = default;
CmsSignature& CmsSignature::operator=(CmsSignature&&) noexcept = default;
CmsSignature::~CmsSignature() = default;

Result<CmsSignature> CmsSignature::parse(std::string_view der) {
  const Status malformed(StatusCode::dataLoss, "the code signature is not a detached CMS signature");
  auto* p = reinterpret_cast<const unsigned char*>(der.data());
  auto impl = std::make_unique<Impl>();
  impl->cms.reset(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size())));
  // Clears errors queued by a failed decode so they are not left in this thread's OpenSSL error
  // queue for later calls.
  ERR_clear_error();
  // Trailing bytes after the DER structure leave p short of the end and are refused.
  if (!impl->cms || p != reinterpret_cast<const unsigned char*>(der.data()) + der.size()) {
    return malformed;
  }
  CMS_ContentInfo* cms = impl->cms.get();
  if (OBJ_obj2nid(CMS_get0_type(cms)) != NID_pkcs7_signed) return malformed;
  ASN1_OCTET_STRING** content = CMS_get0_content(cms);
  // A non-null content pointer means the signed data is embedded; only a detached signature is
  // accepted.
  if (content == nullptr || *content != nullptr) return malformed;  // must be detached
  STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms);
  if (signers == nullptr || sk_CMS_SignerInfo_num(signers) != 1) return malformed;
  std::vector<std::string> chain = signerChain(cms, sk_CMS_SignerInfo_value(signers, 0));
  return CmsSignature(std::move(impl), std::move(chain));
}

Status CmsSignature::verify(std::string_view content) const {
  CMS_ContentInfo* cms = impl_->cms.get();
  // parse accepted only signatures with exactly one signer, so index 0 exists.
  CMS_SignerInfo* signer = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms), 0);
  X509_ALGOR* digest = nullptr;
  CMS_SignerInfo_get0_algs(signer, nullptr, nullptr, &digest, nullptr);
  if (digest == nullptr || OBJ_obj2nid(digest->algorithm) != NID_sha256) {
    return {StatusCode::permissionDenied, "the code signature does not use SHA-256"};
  }
  // BIO_new_mem_buf takes an int length, so larger content cannot be passed whole.
  if (content.size() > INT_MAX) return {StatusCode::permissionDenied, "the manifest is too large"};
  const BioPtr data(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
  // Who signed is checked by the requirement, against the chain, not here.
  const int ok = data ? CMS_verify(cms, nullptr, nullptr, data.get(), nullptr,
                                   CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY)
                      : 0;
  // Clears the error queue whatever the outcome, since a failed verification leaves entries there.
  ERR_clear_error();
  if (ok != 1) return {StatusCode::permissionDenied, "the code signature does not match the manifest"};
  // The certificate that verified must be the one reported as the leaf, even if a signature
  // carries two that match the signer's identifier.
  X509* used = nullptr;
  CMS_SignerInfo_get0_algs(signer, nullptr, &used, nullptr, nullptr);
  // After verification the signer info holds the certificate that verified. Comparing its DER with
  // certificates_.front() catches a second carried certificate that matches the same identifier.
  if (used == nullptr || certificates_.empty() || x509ToDer(used) != certificates_.front()) {
    return {StatusCode::permissionDenied, "the code signature's signer is ambiguous"};
  }
  return Status::ok();
}

}  // namespace quorvel::codesign
