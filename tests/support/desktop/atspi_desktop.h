#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "support/desktop/child_process.h"
#include "support/desktop/dbus_session.h"
#include "support/desktop/xvfb_session.h"
#include "support/temp_dir.h"

namespace quorvel::test {

// A private X server, session bus and accessibility bus, with Qt's accessibility bridge on:
// made in main before the QApplication, which asks for the accessibility bus once, at its start.
class AtspiDesktop {
 public:
  // `launcher` is the path of at-spi-bus-launcher.
  explicit AtspiDesktop(const char* launcher);
  AtspiDesktop(const AtspiDesktop&) = delete;
  AtspiDesktop& operator=(const AtspiDesktop&) = delete;

  // False when the accessibility bus did not come up.
  bool ready() const { return ready_; }

 private:
  XvfbSession x_;
  DbusSession bus_;
  TempDir runtime_;
  std::unique_ptr<ChildProcess> launcher_;
  bool ready_ = false;
};

// Runs the event loop until `done` or 20 s: the element asked may be in this process.
bool runUntil(const std::function<bool()>& done, int milliseconds = 20000);

// A screen reader's view of the accessibility bus: it reads elements and their actions, and
// hears elements that start showing once registered for the event.
class AtspiReader : public QObject {
  Q_OBJECT

 public:
  struct Element {
    QString service;
    QString path;
    bool operator==(const Element&) const = default;
  };

  AtspiReader();

  bool registerFor(const QString& event);
  std::vector<Element> shown;

  QString name(const Element& element) const;
  uint role(const Element& element) const;
  // The AT-SPI state numbers set on the element.
  std::vector<uint> states(const Element& element) const;
  bool has(const Element& element, uint state) const;
  std::vector<Element> children(const Element& element) const;
  std::optional<Element> parent(const Element& element) const;
  std::vector<QString> actions(const Element& element) const;
  bool doAction(const Element& element, const QString& action) const;
  // This process's application element.
  Element application() const;
  // The first element under `root`, depth first, with the name and role.
  std::optional<Element> find(const Element& root, const QString& name, uint role) const;

 public Q_SLOTS:
  void onStateChanged(const QDBusMessage& message);

 private:
  std::optional<QDBusMessage> ask(const QDBusMessage& call) const;
  QDBusMessage call(const Element& element, const char* interface, const char* method) const;

  QDBusConnection bus_;
};

// AT-SPI's numbers for the roles and states the tests look at.
namespace atspi {
inline constexpr uint kRoleAlert = 2;
inline constexpr uint kRoleCheckBox = 7;
inline constexpr uint kRolePageTab = 37;
inline constexpr uint kRolePageTabList = 38;
inline constexpr uint kRolePushButton = 43;
inline constexpr uint kRoleNotification = 101;
inline constexpr uint kStateChecked = 4;
inline constexpr uint kStateExpandable = 9;
inline constexpr uint kStateExpanded = 10;
inline constexpr uint kStateSelectable = 22;
inline constexpr uint kStateSelected = 23;
}  // namespace atspi

}  // namespace quorvel::test
