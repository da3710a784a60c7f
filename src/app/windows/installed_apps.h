#pragma once

#include <QIcon>
#include <QString>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop/desktop_entry_catalog.h"

namespace quorvel {

// The installed apps as the settings window shows them: by desktop-file ID, with a name and an
// icon from the entry, as installed at each question. Nothing in an entry is run; its icon is read only from the icon theme or
// from a small image file.
class InstalledApps {
 public:
  // Icon files larger than this, or images larger than kMaxIconPixels on a side, are ignored.
  static constexpr qint64 kMaxIconBytes = 1 << 20;
  static constexpr int kMaxIconPixels = 1024;

  struct App {
    std::string id;
    QString name;  // the entry's Name, or the ID when it has none or is not installed
    QIcon icon;    // the generic application icon when the entry has none that loads
    bool installed = false;
  };

  InstalledApps() : InstalledApps(DesktopEntryIndex()) {}
  explicit InstalledApps(std::shared_ptr<const DesktopEntryCatalog> catalog) : catalog_(std::move(catalog)) {}
  // Entries that never change.
  explicit InstalledApps(DesktopEntryIndex index)
      : InstalledApps(std::make_shared<const DesktopEntryCatalog>(std::move(index))) {}

  // Also for an ID that is not (or no longer) installed.
  App app(std::string_view id) const;
  // What the user may pick: shown entries (not NoDisplay) other than `except`, by name.
  std::vector<App> choosable(std::string_view except) const;

  static QIcon genericIcon();

 private:
  static QIcon iconFor(const DesktopEntry& entry);

  std::shared_ptr<const DesktopEntryCatalog> catalog_;
};

}  // namespace quorvel
