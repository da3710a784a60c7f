/*
 * Turns desktop entries from a catalog into display records of ID, name, icon and an installed
 * flag. app starts from a fallback record (the ID as name, the generic icon, not installed) and
 * overrides it with whatever a found entry supplies. choosable walks the catalog's current index,
 * skips hidden, NoDisplay and excluded entries, builds each record through app and sorts them by
 * name. An icon comes either from an absolute image-file path within the size limits or from the
 * icon theme by a plain name.
 */
#include "app/windows/installed_apps.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

#include "app/design/palette.h"

namespace quorvel {
namespace {

// Icon theme names are plain words; anything with a path separator or odd characters is not one.
bool isThemeName(const QString& name) {
  // For example, "utilities-terminal" passes, while "../icon" fails on its slash, and an empty
  // name or one over 255 characters fails.
  if (name.isEmpty() || name.size() > 255) return false;
  return std::ranges::all_of(name, [](QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_') || c == QLatin1Char('.') ||
           c == QLatin1Char('+');
  });
}

QIcon iconFile(const QString& path) {
  const QFileInfo info(path);
  // The file's byte size is checked before any image reader opens it.
  if (!info.isFile() || info.size() > InstalledApps::kMaxIconBytes) return {};
  QImageReader reader(path);
  const QSize size = reader.size();
  // Formats that cannot tell their size before decoding are not trusted with it.
  if (!size.isValid() || size.width() > InstalledApps::kMaxIconPixels || size.height() > InstalledApps::kMaxIconPixels) {
    return {};
  }
  const QImage image = reader.read();
  if (image.isNull()) return {};
  return QIcon(QPixmap::fromImage(image));
}

}  // namespace

InstalledApps::App InstalledApps::app(std::string_view id) const {
  App app{std::string(id), QString::fromStdString(std::string(id)), genericIcon(), false};
  const auto index = catalog_->current();
  const DesktopEntry* entry = index->find(id);
  if (!entry) return app;
  app.installed = true;
  // An entry with an empty Name keeps the ID as its name.
  if (!entry->name.empty()) app.name = QString::fromStdString(entry->name);
  // The generic icon is replaced only when the entry's icon actually loads.
  if (QIcon icon = iconFor(*entry); !icon.isNull()) app.icon = std::move(icon);
  return app;
}

std::vector<InstalledApps::App> InstalledApps::choosable(std::string_view except) const {
  std::vector<App> apps;
  const auto index = catalog_->current();
  for (const DesktopEntry& entry : index->entries()) {
    // An entry whose ID equals except is left out, so a caller can exclude one app.
    if (entry.noDisplay || entry.hidden || entry.id == except) continue;
    apps.push_back(app(entry.id));
  }
  // The sort is locale-aware, and being stable, it keeps the catalog's order for equal names.
  std::ranges::stable_sort(apps, [](const App& a, const App& b) { return a.name.localeAwareCompare(b.name) < 0; });
  return apps;
}

QIcon InstalledApps::iconFor(const DesktopEntry& entry) {
  const QString icon = QString::fromStdString(entry.icon);
  // An absolute path is read as an image file and a plain word as a theme name; anything else,
  // such as a relative path, gives a null icon, leaving the generic one.
  if (icon.startsWith(QLatin1Char('/'))) return iconFile(icon);
  if (isThemeName(icon)) return QIcon::fromTheme(icon);
  return {};
}

QIcon InstalledApps::genericIcon() {
  QIcon themed = QIcon::fromTheme(QStringLiteral("application-x-executable"));
  // The theme's icon is used when it has one; the tile below is only the fallback.
  if (!themed.isNull()) return themed;
  // No icon theme: a plain rounded tile.
  QPixmap tile(36, 36);
  tile.fill(Qt::transparent);
  QPainter painter(&tile);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Palette::text3().resolve(false));
  painter.drawRoundedRect(QRectF(3, 3, 30, 30), 7, 7);
  painter.setBrush(Palette::surface().resolve(false));
  painter.drawRoundedRect(QRectF(9, 12, 18, 15), 2, 2);
  painter.end();
  return QIcon(tile);
}

}  // namespace quorvel
