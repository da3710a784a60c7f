#include "app/shell/app_icon.h"

namespace quorvel {

QIcon appIcon(const std::string& name, const std::optional<std::filesystem::path>& bundled) {
  QIcon themed = QIcon::fromTheme(QString::fromStdString(name));
  if (!themed.isNull()) return themed;
  if (!bundled) return {};
  // A missing or undecodable file still makes an icon, one that draws nothing.
  QIcon own(QString::fromStdString(bundled->string()));
  return own.pixmap(16, 16).isNull() ? QIcon() : own;
}

}  // namespace quorvel
