#pragma once

#include <map>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace quorvel::internal {

// The top-level string members of a JSON object (a later duplicate key wins), without
// building the document: nesting and size cost nothing beyond the text. Fails with dataLoss
// when the text is not JSON or not an object; `name` goes into the message.
Result<std::map<std::string, std::string, std::less<>>> parseInfoStrings(std::string_view text,
                                                                        std::string_view name);

}  // namespace quorvel::internal
