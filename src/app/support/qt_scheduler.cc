#include "app/support/qt_scheduler.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <cmath>
#include <ctime>
#include <deque>
#include <mutex>

namespace quorvel {

// Work posted from any thread, run on the receiver's thread in the order it was posted. The
// work itself goes through a queue under a mutex that ThreadSanitizer sees, and so does the
// wake-up event, which is made under the same lock: Qt's own event queue locks with futexes
// it cannot see, and a hand-over through it alone reads as a race on both.
class PostedWorkReceiver final : public QObject {
 public:
  using QObject::QObject;

  void post(std::function<void()> work) {
    QEvent* wake = nullptr;
    {
      const std::lock_guard lock(mutex_);
      queue_.push_back(std::move(work));
      wake = new QEvent(kind());
    }
    QCoreApplication::postEvent(this, wake);
  }

  bool event(QEvent* e) override {
    std::unique_lock lock(mutex_);
    if (e->type() != kind() || queue_.empty()) {
      lock.unlock();
      return QObject::event(e);
    }
    auto work = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    work();
    return true;
  }

 private:
  static QEvent::Type kind() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
  }

  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
};

namespace {

struct QtTimerState final : Scheduler::Timer::State {
  QPointer<QTimer> timer;
  bool singleShot = false;

  void cancel() override {
    if (timer) timer->deleteLater();
    timer = nullptr;
  }
  bool active() const override { return timer && (!singleShot || timer->isActive()); }
  ~QtTimerState() override { cancel(); }
};

int toMilliseconds(double seconds) {
  if (!(seconds > 0)) return 0;
  const double ms = std::ceil(seconds * 1000.0);
  return ms > 2'000'000'000.0 ? 2'000'000'000 : static_cast<int>(ms);
}

Scheduler::Timer start(QObject* context, double seconds, bool singleShot, std::function<void()> work) {
  auto state = std::make_shared<QtTimerState>();
  auto* timer = new QTimer(context);
  timer->setTimerType(Qt::PreciseTimer);
  timer->setSingleShot(singleShot);
  timer->setInterval(toMilliseconds(singleShot ? seconds : std::max(seconds, 0.001)));
  QObject::connect(timer, &QTimer::timeout, timer, [timer, singleShot, work = std::move(work)] {
    if (singleShot) timer->deleteLater();
    work();
  });
  state->timer = timer;
  state->singleShot = singleShot;
  timer->start();
  return Scheduler::Timer(state);
}

}  // namespace

QtScheduler::QtScheduler(QObject* context) : context_(context), receiver_(new PostedWorkReceiver(context)) {}
QtScheduler::~QtScheduler() = default;

double QtScheduler::now() const {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void QtScheduler::post(std::function<void()> work) {
  receiver_->post(std::move(work));
}

Scheduler::Timer QtScheduler::after(double seconds, std::function<void()> work) {
  return start(context_, seconds, true, std::move(work));
}

Scheduler::Timer QtScheduler::every(double seconds, std::function<void()> work) {
  return start(context_, seconds, false, std::move(work));
}

}  // namespace quorvel
