/*
 * Reads single fields from a DER certificate with OpenSSL. Each call parses the bytes afresh with
 * x509FromDer and answers false or none when they do not parse. OpenSSL objects are held in
 * unique_ptr wrappers so they are freed on every return.
 */
#include "platform/codesign/certificate_fields.h"

#include <openssl/asn1.h>
#include <openssl/crypto.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <memory>

#include "platform/codesign/x509_der.h"

namespace quorvel::codesign {
namespace {

using Asn1ObjectPtr = std::unique_ptr<ASN1_OBJECT, OpenSslDeleter<ASN1_OBJECT_free>>;

}  // namespace

bool certificateHasExtension(std::string_view der, std::string_view oid) {
  const X509Ptr cert = x509FromDer(der);
  if (!cert) return false;
  // Numeric form only (no_name = 1), so "CN" or a long name is never taken for an OID.
  const Asn1ObjectPtr object(OBJ_txt2obj(std::string(oid).c_str(), 1));
  if (!object) return false;
  return X509_get_ext_by_OBJ(cert.get(), object.get(), -1) >= 0;
}

std::optional<std::string> certificateSubjectOU(std::string_view der) {
  const X509Ptr cert = x509FromDer(der);
  if (!cert) return std::nullopt;
  const X509_NAME* subject = X509_get_subject_name(cert.get());
  const int index = X509_NAME_get_index_by_NID(subject, NID_organizationalUnitName, -1);
  // A second search starting after index finds any further OU entry; for example, OUs at entries 2
  // and 5 make the second lookup return 5, so the result is none.
  if (index < 0 || X509_NAME_get_index_by_NID(subject, NID_organizationalUnitName, index) >= 0) {
    return std::nullopt;
  }
  const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
  unsigned char* utf8 = nullptr;
  // Converts whatever ASN.1 string type the entry holds into a UTF-8 buffer that OpenSSL
  // allocates.
  const int length = ASN1_STRING_to_UTF8(&utf8, value);
  if (length < 0) return std::nullopt;
  std::string text(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
  OPENSSL_free(utf8);
  // An embedded NUL is refused because code that reads the value as a C string would see a shorter
  // name.
  if (text.find('\0') != std::string::npos) return std::nullopt;
  return text;
}

}  // namespace quorvel::codesign
