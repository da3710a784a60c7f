#include "app/support/qt_scheduler.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <cmath>
#include <ctime>

namespace quorvel {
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

QtScheduler::QtScheduler(QObject* context) : context_(context) {}
QtScheduler::~QtScheduler() = default;

double QtScheduler::now() const {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void QtScheduler::post(std::function<void()> work) {
  QMetaObject::invokeMethod(context_, std::move(work), Qt::QueuedConnection);
}

Scheduler::Timer QtScheduler::after(double seconds, std::function<void()> work) {
  return start(context_, seconds, true, std::move(work));
}

Scheduler::Timer QtScheduler::every(double seconds, std::function<void()> work) {
  return start(context_, seconds, false, std::move(work));
}

}  // namespace quorvel
