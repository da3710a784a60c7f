/*
 * Builds simple fixed-size pages for the window factory: a centred label and, where a callback is
 * given, one button that runs it. `settings` names the page after the chosen tab, and the other
 * pages pass their callback through to the button.
 */
#include "app/shell/placeholder_pipeline.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/support/localizer.h"

namespace quorvel {
namespace {

// The fixed size makes it the exact size a `HostedWindow` fits to, and the label text doubles as
// the object name so the page can be found by it.
std::unique_ptr<QWidget> page(QSize size, const QString& text, std::function<void()> button = {},
                              const char* buttonTitle = nullptr) {
  auto widget = std::make_unique<QWidget>();
  widget->setObjectName(text);
  widget->setFixedSize(size);
  auto* layout = new QVBoxLayout(widget.get());
  layout->addWidget(new QLabel(text), 0, Qt::AlignCenter);
  if (button) {
    auto* push = new QPushButton(Localizer::tr(buttonTitle));
    // Using the button as context ties the connection's lifetime to the button.
    QObject::connect(push, &QPushButton::clicked, push, std::move(button));
    layout->addWidget(push, 0, Qt::AlignCenter);
  }
  return widget;
}

}  // namespace

std::unique_ptr<QWidget> PlaceholderWindows::settings(SettingsTab tab) {
  // Indexed by the enum's underlying value, so it relies on `SettingsTab` counting from zero in
  // this order.
  static constexpr const char* tabs[] = {"general", "recording", "diagnostics", "about"};
  return page({640, 588}, QStringLiteral("settings:") + QLatin1String(tabs[static_cast<int>(tab)]));
}

std::unique_ptr<QWidget> PlaceholderWindows::onboarding(std::function<void()> done) {
  return page({560, 700}, QStringLiteral("onboarding"), std::move(done), "Done");
}

std::unique_ptr<QWidget> PlaceholderWindows::secureInputHelp(std::function<void()> close) {
  return page({500, 380}, QStringLiteral("secure-input-help"), std::move(close), "Close");
}

}  // namespace quorvel
