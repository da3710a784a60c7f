#pragma once

#include <string>

namespace quorvel {

// Opens a web address in the user's browser.
class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  virtual void open(const std::string& url) = 0;
};

}  // namespace quorvel
