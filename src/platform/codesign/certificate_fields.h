#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::codesign {

// Extensions marking Developer ID certificates: the leaf, and the intermediate that issues it.
inline constexpr const char* kDeveloperIdLeafMarker = "1.2.840.113635.100.6.1.13";
inline constexpr const char* kDeveloperIdIntermediateMarker = "1.2.840.113635.100.6.2.6";

// Reads of single fields of a DER certificate, trusting nothing. A certificate that does not
// parse has no extensions and no organisational unit.

// Whether the certificate carries an extension with the dotted numeric OID `oid`.
bool certificateHasExtension(std::string_view der, std::string_view oid);

// The subject's organisational unit as UTF-8 when the subject names exactly one; none when it
// names none, several, or one holding a NUL byte.
std::optional<std::string> certificateSubjectOU(std::string_view der);

}  // namespace quorvel::codesign
