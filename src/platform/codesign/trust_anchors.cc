/*
 * Holds trust anchors as DER certificates and checks chains against them with an OpenSSL store
 * built afresh on each verify call. fromPem accepts only text made entirely of PEM certificates,
 * and verify returns the verified path, or nothing.
 */
#include "platform/codesign/trust_anchors.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <climits>

#include "platform/codesign/x509_der.h"
#include "platform/codesign/release_root.h"

namespace quorvel::codesign {

const TrustAnchors& TrustAnchors::builtIn() {
  // A function-local static, initialised once on first use; an empty embedded root gives anchors
  // that verify nothing.
  static const TrustAnchors anchors = [] {
    if (kReleaseRootPem.empty()) return TrustAnchors();
    Result<TrustAnchors> parsed = fromPem(kReleaseRootPem);
    // The build checked the file; a broken one would anchor nothing rather than fail open.
    return parsed.isOk() ? std::move(parsed).value() : TrustAnchors();
  }();
  return anchors;
}

Result<TrustAnchors> TrustAnchors::fromPem(std::string_view pem) {
  if (pem.size() > INT_MAX) return Status(StatusCode::invalidArgument, "the trust anchors are too large");
  const BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  TrustAnchors anchors;
  while (X509Ptr cert{PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)}) {
    anchors.roots_.push_back(x509ToDer(cert.get()));
  }
  // Reading stops at the first failed read, and only a failure for want of another BEGIN line
  // counts as a clean end, so a damaged block after valid ones rejects the whole list.
  const unsigned long last = ERR_peek_last_error();
  ERR_clear_error();
  const bool cleanEnd = ERR_GET_REASON(last) == PEM_R_NO_START_LINE;
  if (anchors.roots_.empty() || !cleanEnd) {
    return Status(StatusCode::invalidArgument, "the trust anchors are not a list of PEM certificates");
  }
  return anchors;
}

std::vector<std::string> TrustAnchors::verify(const std::vector<std::string>& chain) const {
  if (roots_.empty() || chain.empty()) return {};
  const X509StorePtr store(X509_STORE_new());
  const X509StackPtr untrusted(sk_X509_new_null());
  if (!store || !untrusted) return {};
  for (const std::string& der : roots_) {
    const X509Ptr root = x509FromDer(der);
    if (!root || X509_STORE_add_cert(store.get(), root.get()) != 1) return {};
  }
  const X509Ptr leaf = x509FromDer(chain.front());
  if (!leaf) return {};
  // Everything after the front certificate is offered as an untrusted intermediate; only the
  // store's roots are trusted.
  for (std::size_t i = 1; i < chain.size(); ++i) {
    X509Ptr cert = x509FromDer(chain[i]);
    if (!cert || !sk_X509_push(untrusted.get(), cert.get())) return {};
    cert.release();
  }
  const X509StoreCtxPtr context(X509_STORE_CTX_new());
  if (!context || X509_STORE_CTX_init(context.get(), store.get(), leaf.get(), untrusted.get()) != 1) return {};
  // Validity dates are not checked, so an expired certificate still verifies.
  X509_STORE_CTX_set_flags(context.get(), X509_V_FLAG_NO_CHECK_TIME);
  const int ok = X509_verify_cert(context.get());
  ERR_clear_error();
  if (ok != 1) return {};
  std::vector<std::string> verified;
  // The built path, from the leaf up to the anchor taken from the store, is returned as DER.
  STACK_OF(X509)* path = X509_STORE_CTX_get0_chain(context.get());
  for (int i = 0; i < sk_X509_num(path); ++i) verified.push_back(x509ToDer(sk_X509_value(path, i)));
  return verified;
}

}  // namespace quorvel::codesign
