#pragma once

#include <QPointer>
#include <QWidget>

#include "app/windows/privacy_sheet.h"
#include "app/windows/settings_dependencies.h"

namespace quorvel {

// The About tab: the app's icon, name and version, what it does, and the privacy statement,
// the terms of use and the libraries' notices.
class AboutTab : public QWidget {
  Q_OBJECT

 public:
  explicit AboutTab(const SettingsDependencies& dependencies, QWidget* parent = nullptr);

  // The sheet on show, if any.
  PrivacySheet* sheet() const { return sheet_; }

 private:
  void showSheet(const char* name, PrivacySheet::Rendering rendering, const char* missing,
                 std::optional<std::string> footerLink);

  const SettingsDependencies& dependencies_;
  QPointer<PrivacySheet> sheet_;
};

}  // namespace quorvel
