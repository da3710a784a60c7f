#pragma once

#include <string>
#include <vector>

#include "app/windows/url_opener.h"
#include "platform/log/logger.h"

namespace quorvel {

// Opens only the addresses it was made with (the product site's fixed HTTPS pages), through the
// desktop's default browser; anything else, whatever a text links to, is refused and logged.
class FixedUrlOpener final : public UrlOpener {
 public:
  explicit FixedUrlOpener(std::vector<std::string> allowed);
  // The terms and privacy pages.
  static FixedUrlOpener productSite();

  void open(const std::string& url) override;
  bool allows(const std::string& url) const;

 private:
  std::vector<std::string> allowed_;
  Logger log_;
};

}  // namespace quorvel
