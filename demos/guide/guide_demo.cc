// Renders the blocked-typing help window in its states (a browser holding secure input with a
// kept transcript, an unknown holder without one, typing working again), light and dark, and
// saves them as PNG files for a look; the first again in a frame as the app shows it, with the
// keyboard on its default button and one Tab later.
#include <QApplication>
#include <QKeyEvent>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>
#include <optional>

#include "demos/support/demo_pictures.h"
#include "app/dictation/secure_input_monitor.h"
#include "app/dictation/secure_input_probe.h"
#include "app/state/app_model.h"
#include "app/support/appearance.h"
#include "app/support/localizer.h"
#include "app/support/notification_posting.h"
#include "app/support/qt_scheduler.h"
#include "app/windows/secure_input_help_view.h"

namespace {

using namespace quorvel;

// Gives the model no engine client, and its warm-up never calls the done callback, so no engine
// activity reaches the pictures.
class StillEngine final : public EngineControl {
 public:
  std::shared_ptr<EngineClient> client() const override { return nullptr; }
  void setStateHandler(EngineClient::StateHandler) override {}
  void warmUp(WarmUpDone) override {}
};

// Reports accessibility as trusted and the microphone as authorized, and answers a microphone
// request at once.
class GrantedPermissions final : public Permissions {
 public:
  AccessibilityProbe::Trust accessibilityTrust() override { return AccessibilityProbe::Trust::trusted; }
  Microphone microphone() override { return Microphone::authorized; }
  void setOnChange(std::function<void()>) override {}
  void requestMicrophoneAccess(std::function<void()> answered) override { answered(); }
  void openPrivacyPane(std::string_view) override {}
};

class NoApps final : public RunningApps {
 public:
  std::vector<std::string> desktopFileIDs() override { return {}; }
  void setOnChange(std::function<void()>) override {}
};

// The probe's answers are its two public fields, which each case sets before the monitor is asked
// again.
class SetProbe final : public SecureInputProbe {
 public:
  bool isEnabled() override { return enabled; }
  std::optional<SecureInputHolder> holder() override { return current; }
  bool enabled = false;
  std::optional<SecureInputHolder> current;
};

// Drops every notification, so the monitor's posts go nowhere.
class NoNotifications final : public NotificationPosting {
 public:
  void post(const QString&, const QString&) override {}
  void remove() override {}
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  int failure = 0;
  const auto pictures = quorvel::DemoPictures::open(app, argc, argv, failure);
  if (!pictures) return failure;
  QtScheduler scheduler(&app);
  auto model = AppModel::create(std::make_shared<StillEngine>(), std::make_shared<GrantedPermissions>(),
                                std::make_shared<NoApps>(), scheduler);
  SetProbe probe;
  NoNotifications notifier;
  // The monitor reads the probe only when check() is called, so each picture calls check() after
  // changing the probe's fields.
  SecureInputMonitor monitor(probe, notifier, scheduler);

  struct Case {
    const char* name;
    bool blocked;
    std::optional<SecureInputHolder> holder;
    std::optional<std::string> transcript;
  };
  // Two cases are blocked and one is not; only the first names a holder, and the second keeps no
  // transcript.
  const Case cases[] = {
      {"help-browser", true, SecureInputHolder{.pid = 7, .name = QStringLiteral("Firefox"), .bundleID = "firefox"},
       "Встреча перенесена на пятницу"},
      {"help-unknown", true, std::nullopt, std::nullopt},
      {"help-released", false, std::nullopt, "Встреча перенесена на пятницу"},
  };
  bool ok = true;
  // Each case is drawn in light and then dark, so three cases give six pictures, for example
  // "help-browser-light" and "help-browser-dark".
  for (const bool dark : {false, true}) {
    Appearance::current().dark.set(dark);
    for (const Case& c : cases) {
      probe.enabled = c.blocked;
      probe.current = c.holder;
      // check() comes before the view is built, so the new view is made after the monitor has seen
      // this case's probe values rather than the previous case's.
      monitor.check();
      model->setLastTranscript(c.transcript);
      // A new view for each picture, destroyed at the end of the iteration; both of its callbacks
      // do nothing.
      SecureInputHelpView view(monitor, *model, [](const QString&) {}, [] {});
      view.show();
      // Save is called before "&& ok", so every picture is still attempted after an earlier one
      // fails.
      ok = pictures->save(view, QString::fromLatin1(c.name) + (dark ? QStringLiteral("-dark") : QStringLiteral("-light"))) && ok;
    }
  }
  // The framed pictures show only the first case, so the probe and transcript are set once,
  // outside the theme loop.
  const Case& framed = cases[0];
  probe.enabled = framed.blocked;
  probe.current = framed.holder;
  monitor.check();
  model->setLastTranscript(framed.transcript);
  for (const bool dark : {false, true}) {
    Appearance::current().dark.set(dark);
    const QString theme = dark ? QStringLiteral("-dark") : QStringLiteral("-light");
    QWidget frame;
    auto* layout = new QVBoxLayout(&frame);
    layout->setContentsMargins(0, 0, 0, 0);
    // addWidget reparents the view to the frame, so the frame destroys the view and the layout at
    // the end of each iteration.
    layout->addWidget(new SecureInputHelpView(monitor, *model, [](const QString&) {}, [] {}));
    frame.show();
    frame.activateWindow();
    DemoPictures::settle();
    ok = pictures->save(frame, QStringLiteral("help-framed-start") + theme) && ok;
    // Without a focused widget no Tab is sent, and the "tab" picture matches the "start" one.
    if (QWidget* focused = QApplication::focusWidget()) {
      QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
      QApplication::sendEvent(focused, &tab);
    }
    ok = pictures->save(frame, QStringLiteral("help-framed-tab") + theme) && ok;
  }
  return ok ? 0 : 1;
}
