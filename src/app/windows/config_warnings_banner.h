#pragma once

#include <string>
#include <vector>

#include <QWidget>

#include "app/support/observable.h"
#include "app/windows/settings_dependencies.h"

namespace quorvel {

// The settings file's problems and the store's notes, one sentence each, with a button that
// shows the file; hidden while there are none. It follows the store's warnings.
class ConfigWarningsBanner : public QWidget {
  Q_OBJECT

 public:
  explicit ConfigWarningsBanner(const SettingsDependencies& dependencies, QWidget* parent = nullptr);

 private:
  void refresh();

  const SettingsDependencies& dependencies_;
  QWidget* banner_ = nullptr;  // owned by this widget
  std::vector<std::string> shown_;
  Observable<std::vector<std::string>>::Subscription warningsChanged_;
};

}  // namespace quorvel
