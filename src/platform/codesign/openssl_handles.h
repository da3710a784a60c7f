/*
 * Gives each OpenSSL object type used in this layer a unique_ptr alias whose deleter calls that
 * type's own free function, so a handle is released on every path out of the scope that owns it.
 */
#pragma once

// OpenSSL handles owned by unique_ptr. Private to this layer: no public header includes it.

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <memory>

namespace quorvel::codesign {

// The free function is a template argument, so the deleter holds no state and each alias names its
// own release call.
template <auto free>
struct OpenSslDeleter {
  template <typename T>
  void operator()(T* p) const { free(p); }
};

using BioPtr = std::unique_ptr<BIO, OpenSslDeleter<BIO_free_all>>;
using CmsPtr = std::unique_ptr<CMS_ContentInfo, OpenSslDeleter<CMS_ContentInfo_free>>;
using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, OpenSslDeleter<EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, OpenSslDeleter<X509_free>>;
using X509StorePtr = std::unique_ptr<X509_STORE, OpenSslDeleter<X509_STORE_free>>;
using X509StoreCtxPtr = std::unique_ptr<X509_STORE_CTX, OpenSslDeleter<X509_STORE_CTX_free>>;

// Frees every certificate on the stack with X509_free, then the stack itself.
inline void freeX509Stack(STACK_OF(X509)* s) { sk_X509_pop_free(s, X509_free); }
using X509StackPtr = std::unique_ptr<STACK_OF(X509), OpenSslDeleter<freeX509Stack>>;

}  // namespace quorvel::codesign
