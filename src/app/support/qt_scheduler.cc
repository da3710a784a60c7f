#include "app/support/qt_scheduler.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <cmath>
#include <ctime>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace quorvel {
namespace {

// Qt's event queue locks with futexes of its own, which ThreadSanitizer cannot see: a posted
// call's hand-over from the posting thread is announced to it, or every post from another
// thread would read as a race on the call's own memory.
void announceHandOver(void* at) {
#if defined(__SANITIZE_THREAD__)
  __tsan_release(at);
#else
  (void)at;
#endif
}

void acceptHandOver(void* at) {
#if defined(__SANITIZE_THREAD__)
  __tsan_acquire(at);
#else
  (void)at;
#endif
}

// Work posted from any thread, run on the receiver's.
struct PostedWork final : QEvent {
  static QEvent::Type kind() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
  }
  explicit PostedWork(std::function<void()> w) : QEvent(kind()), work(std::move(w)) {}
  std::function<void()> work;
};

class PostedWorkReceiver final : public QObject {
 public:
  using QObject::QObject;

  bool event(QEvent* e) override {
    if (e->type() != PostedWork::kind()) return QObject::event(e);
    acceptHandOver(e);
    static_cast<PostedWork*>(e)->work();
    return true;
  }
};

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
  auto* event = new PostedWork(std::move(work));
  announceHandOver(event);
  QCoreApplication::postEvent(receiver_, event);
}

Scheduler::Timer QtScheduler::after(double seconds, std::function<void()> work) {
  return start(context_, seconds, true, std::move(work));
}

Scheduler::Timer QtScheduler::every(double seconds, std::function<void()> work) {
  return start(context_, seconds, false, std::move(work));
}

}  // namespace quorvel
