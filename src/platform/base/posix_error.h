#pragma once

#include <string_view>

#include "platform/base/status.h"

namespace quorvel {

// A Status for a failed system call: "<what>: <errno description>", with the code that matches
// `err`'s retry meaning (ENOENT is notFound, EACCES permissionDenied, EAGAIN unavailable...).
Status posixError(std::string_view what, int err);

// The StatusCode used by posixError for `err`.
StatusCode statusCodeForErrno(int err);

}  // namespace quorvel
