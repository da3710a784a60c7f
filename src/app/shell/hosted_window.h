#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

namespace quorvel {

class Scheduler;

// One of the app's windows: made with a fresh root view on each show after a close, never
// reused once closed; as large as its view asks, centred on its screen's free area and never
// past it (a view taller than the screen gets the screen's height). Ctrl+W closes it and Ctrl+Q
// quits the app. GUI thread only.
class HostedWindow {
 public:
  // titled: a plain title bar; toolbar: the root view carries its own bar; bare: no chrome of
  // its own beyond the server's title bar, movable by its background.
  enum class Chrome { titled, toolbar, bare };
  using Make = std::function<std::unique_ptr<QWidget>()>;

  HostedWindow(QString title, Chrome chrome, Make make, Scheduler& scheduler);
  ~HostedWindow();
  HostedWindow(const HostedWindow&) = delete;
  HostedWindow& operator=(const HostedWindow&) = delete;

  void show(bool activate);
  // Forgets the window (closing it first when it is open); harmless when there is none.
  void dropWindow();
  void close();

  QWidget* window() const { return window_; }

 private:
  class Frame;

  QString title_;
  Chrome chrome_;
  Make make_;
  Scheduler& scheduler_;
  QPointer<QWidget> window_;
  std::shared_ptr<HostedWindow*> self_;  // close notices posted for later check it
};

}  // namespace quorvel
