// Renders the blocked-typing help window in its states (a browser holding secure input with a
// kept transcript, an unknown holder without one, typing working again), light and dark, and
// saves them as PNG files for a look.
#include <QApplication>
#include <QDir>
#include <QFont>
#include <QImage>

#include <cstdio>
#include <memory>
#include <optional>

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

// An engine that hands out no client and ignores state handlers and warm-up requests, enough to
// build the model.
class StillEngine final : public EngineControl {
 public:
  std::shared_ptr<EngineClient> client() const override { return nullptr; }
  void setStateHandler(EngineClient::StateHandler) override {}
  void warmUp(WarmUpDone) override {}
};

// Reports every permission as granted and answers a microphone request at once by calling its
// callback.
class GrantedPermissions final : public Permissions {
 public:
  bool accessibilityGranted() override { return true; }
  Microphone microphone() override { return Microphone::authorized; }
  void setOnChange(std::function<void()>) override {}
  void requestMicrophoneAccess(std::function<void()> answered) override { answered(); }
  void requestAccessibility() override {}
  void openPrivacyPane(std::string_view) override {}
};

// Reports no running apps and drops change callbacks.
class NoApps final : public RunningApps {
 public:
  std::vector<std::string> desktopFileIDs() override { return {}; }
  void setOnChange(std::function<void()>) override {}
};

// Its answers are its two public fields, which main sets for each case before the monitor reads
// them.
class SetProbe final : public SecureInputProbe {
 public:
  bool isEnabled() override { return enabled; }
  std::optional<SecureInputHolder> holder() override { return current; }
  bool enabled = false;
  std::optional<SecureInputHolder> current;
};

// Drops every notification, so rendering the cases posts nothing.
class NoNotifications final : public NotificationPosting {
 public:
  void post(const QString&, const QString&) override {}
  void remove() override {}
};

// Runs a fixed five rounds of event processing so that posted layout and polish events apply
// before rendering; it does not wait until the queue is idle.
void settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

bool save(QWidget& widget, const QDir& out, const QString& name) {
  widget.ensurePolished();
  settle();
  // The image is twice the widget's size with a device pixel ratio of 2, so rendering is at double
  // density; for example, a 400×300 widget gives an 800×600 PNG.
  QImage image(widget.size() * 2, QImage::Format_ARGB32);
  image.setDevicePixelRatio(2);
  // Areas the widget does not paint stay transparent in the file.
  image.fill(Qt::transparent);
  widget.render(&image);
  const QString file = out.filePath(name + QStringLiteral(".png"));
  // Only a written file's path is printed; a failed save returns false without output.
  if (!image.save(file)) return false;
  std::printf("%s\n", qPrintable(file));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Exit status 2 marks a usage error, apart from 1 for a folder or file failure.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  if (!QDir().mkpath(out.path())) {
    std::fprintf(stderr, "cannot make %s\n", argv[1]);
    return 1;
  }
  // A fixed font keeps the renders the same whatever fonts the system would pick.
  QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
  Localizer::install(app);
  QtScheduler scheduler(&app);
  auto model = AppModel::create(std::make_shared<StillEngine>(), std::make_shared<GrantedPermissions>(),
                                std::make_shared<NoApps>(), scheduler);
  SetProbe probe;
  NoNotifications notifier;
  SecureInputMonitor monitor(probe, notifier, scheduler);

  struct Case {
    const char* name;
    bool blocked;
    std::optional<SecureInputHolder> holder;
    std::optional<std::string> transcript;
  };
  const Case cases[] = {
      {"help-browser", true, SecureInputHolder{.pid = 7, .name = QStringLiteral("Firefox"), .bundleID = "firefox"},
       "Встреча перенесена на пятницу"},
      {"help-unknown", true, std::nullopt, std::nullopt},
      {"help-released", false, std::nullopt, "Встреча перенесена на пятницу"},
  };
  bool ok = true;
  // Every case is rendered light and then dark: six files such as help-browser-light.png and
  // help-browser-dark.png.
  for (const bool dark : {false, true}) {
    Appearance::current().dark.set(dark);
    for (const Case& c : cases) {
      probe.enabled = c.blocked;
      probe.current = c.holder;
      // The probe is set first so that check reads this case's values, and the monitor holds the
      // case's state before the view is built.
      monitor.check();
      model->setLastTranscript(c.transcript);
      // A fresh view is built for each case, with callbacks that do nothing, and it is destroyed
      // at the end of the iteration.
      SecureInputHelpView view(monitor, *model, [](const QString&) {}, [] {});
      view.show();
      // save comes before && ok, so a failure does not stop the remaining cases from rendering.
      ok = save(view, out, QString::fromLatin1(c.name) + (dark ? QStringLiteral("-dark") : QStringLiteral("-light"))) && ok;
    }
  }
  // Exits 1 if any image failed to save.
  return ok ? 0 : 1;
}
