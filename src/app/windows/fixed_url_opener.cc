/*
 * Opens a URL only if it exactly matches one of the strings given at construction and parses
 * strictly as HTTPS. Accepted addresses go to the desktop's default handler; productSite builds
 * the list from the app model's terms and privacy addresses.
 */
#include "app/windows/fixed_url_opener.h"

#include <QDesktopServices>
#include <QUrl>

#include <algorithm>

#include "app/state/app_model.h"

namespace quorvel {

FixedUrlOpener::FixedUrlOpener(std::vector<std::string> allowed)
    : allowed_(std::move(allowed)), log_("windows") {}

FixedUrlOpener FixedUrlOpener::productSite() { return FixedUrlOpener({AppModel::termsURL(), AppModel::privacyPolicyURL()}); }

bool FixedUrlOpener::allows(const std::string& url) const {
  // The match is exact string equality, so a trailing slash or a change of case is refused.
  if (std::ranges::find(allowed_, url) == allowed_.end()) return false;
  const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
  return parsed.isValid() && parsed.scheme() == QLatin1String("https");
}

void FixedUrlOpener::open(const std::string& url) {
  if (!allows(url)) {
    log_.error("not opening an address that is not one of the product pages");
    return;
  }
  // A handler failure is only logged; open gives the caller no result.
  if (!QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode))) {
    log_.error("the desktop did not open %{public}s", url);
  }
}

}  // namespace quorvel
