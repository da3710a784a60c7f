#pragma once

#include <string>

namespace quorvel {

// The text of the exception being handled, for a failure report: "out of memory" for a failed
// allocation, what() for a standard exception, "unknown exception" otherwise. Only inside a
// catch block.
std::string currentExceptionText();

}  // namespace quorvel
