#include "app/windows/config_warnings_banner.h"

#include <algorithm>
#include <utility>

#include <QStringList>
#include <QVBoxLayout>

#include "app/design/discard_later.h"
#include "app/design/notice_banner.h"
#include "app/design/status_glyph.h"
#include "app/design/styled_button.h"
#include "app/state/config_store.h"
#include "app/support/localizer.h"
#include "app/windows/file_revealer.h"

namespace quorvel {
namespace {

// The store's texts are clauses; the banner gives each one its own sentence.
QString sentence(const std::string& warning) {
  QString text = QString::fromStdString(warning);
  if (!text.isEmpty() && !text.endsWith(QLatin1Char('.'))) text += QLatin1Char('.');
  return text;
}

}  // namespace

ConfigWarningsBanner::ConfigWarningsBanner(const SettingsDependencies& dependencies, QWidget* parent)
    : QWidget(parent), dependencies_(dependencies) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  warningsChanged_ = dependencies_.config->warnings().subscribe([this](const auto&) { refresh(); });
  refresh();
}

void ConfigWarningsBanner::refresh() {
  const std::vector<std::string>& warnings = dependencies_.config->warnings().get();
  if (banner_ && warnings == shown_) return;
  shown_ = warnings;
  discardLater(std::exchange(banner_, nullptr));
  setVisible(!warnings.empty());
  if (warnings.empty()) return;
  QStringList lines;
  for (const std::string& warning : warnings) lines << sentence(warning);
  // True only of the file's own problems: with a broken file the previous settings stay.
  if (std::any_of(warnings.begin(), warnings.end(), [](const std::string& w) { return !ConfigStore::isStoreNote(w); })) {
    lines << Localizer::tr("Quorvel uses the defaults for these until the settings file is fixed.");
  }
  auto* show = new StyledButton("Show the File", kSecondaryButton);
  show->setObjectName(QStringLiteral("showConfigFile"));
  connect(show, &QAbstractButton::clicked, this, [this] {
    // Built from the environment each time, as the store's own path rule gives it.
    const auto path = ConfigStore::defaultPath();
    if (path.isOk() && dependencies_.fileRevealer) dependencies_.fileRevealer->reveal(*path);
  });
  banner_ = new NoticeBanner(StatusGlyph::Kind::warning, lines.join(QLatin1Char('\n')), show);
  banner_->setObjectName(QStringLiteral("configWarnings"));
  layout()->addWidget(banner_);
}

}  // namespace quorvel
