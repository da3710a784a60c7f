/*
 * Builds the support report line by line from the app model. The lines hold the support info, the
 * microphone permission, the microphone choice, the accessibility trust, the login item, the
 * engine state, the model set and, if there is one, the last error. Texts that may come from the
 * engine or the system pass through withoutPrivateParts, which replaces the selected device's name
 * and the home path. The log command lets only a plain identifier reach the shell text and is
 * computed once.
 */
#include "app/windows/support_report.h"

#include <QDir>
#include <QRegularExpression>
#include <QStringList>

#include "app/state/app_model.h"
#include "app/state/permissions.h"
#include "shared/engine_info.h"
#include "shared/quorvel_config.h"
#include "shared/quorvel_identifiers.h"

namespace quorvel {
namespace {

// Error texts may carry the device's name (sound-server node names do) or paths under the home
// folder; neither belongs in a report that leaves the computer.
QString withoutPrivateParts(QString text, const std::optional<MicrophoneSelection>& microphone) {
  if (microphone && microphone->device && !microphone->device->name.empty()) {
    // Every occurrence of the device name becomes the placeholder; no selection, no device or an
    // empty name leaves the text as it is.
    text.replace(QString::fromStdString(microphone->device->name), QStringLiteral("<microphone>"));
  }
  const QString home = QDir::homePath();
  // A home of a single character, such as "/", is skipped.
  if (home.size() > 1) {
    // This lookahead matches the home only as a whole path part: with home "/home/user", both
    // "/home/user/x" and a trailing "/home/user" match, but "/home/user2" does not.
    static const QString tail = QStringLiteral("(?=/|$|[^A-Za-z0-9._-])");
    // Escaping makes dots and other characters in the path match literally.
    text.replace(QRegularExpression(QRegularExpression::escape(home) + tail), QStringLiteral("~"));
  }
  return text;
}

QString engineLine(const AppModel::EngineStatus& status) {
  switch (status.kind()) {
    case AppModel::EngineStatus::Kind::starting: return QStringLiteral("starting");
    case AppModel::EngineStatus::Kind::ready: return QStringLiteral("ready");
    case AppModel::EngineStatus::Kind::failed: return QStringLiteral("failed: ") + QString::fromStdString(status.message());
  }
  // Reached only for a kind outside the three cases, giving an empty line body.
  return {};
}

// Which model set the engine runs, and which build of it: a user's own set behaves as its own.
QString modelSetLine(const std::optional<EngineInfo>& info) {
  if (!info) return QStringLiteral("model set: not loaded yet");
  // The manifest flag is reported as a word alongside the model name, commit and voice-detector
  // tag.
  const QString manifest = info->manifestVerified() ? QStringLiteral("verified") : QStringLiteral("not verified");
  return QStringLiteral("model set: %1 (model %2, voice detector %3, manifest %4)")
      .arg(QString::fromStdString(info->modelName()), QString::fromStdString(info->gigaamCommit()),
           QString::fromStdString(info->sileroTag()), manifest);
}

// Why typing is unavailable, in the words a bug report can be searched for.
QString accessibilityLine(AccessibilityProbe::Trust trust) {
  switch (trust) {
    case AccessibilityProbe::Trust::trusted: return QStringLiteral("allowed");
    case AccessibilityProbe::Trust::noDisplay: return QStringLiteral("not allowed (no X display)");
    case AccessibilityProbe::Trust::missingExtensions: return QStringLiteral("not allowed (the X server lacks XTEST or XInput 2.1)");
    case AccessibilityProbe::Trust::connectionLost: return QStringLiteral("not allowed (the X connection was lost)");
    case AccessibilityProbe::Trust::hotkeyRefused: return QStringLiteral("not allowed (the X server refused the hotkey)");
  }
  // Covers any trust value outside the listed cases.
  return QStringLiteral("not allowed");
}

}  // namespace

std::string SupportReport::microphoneLine(const std::optional<MicrophoneSelection>& microphone) {
  std::string device = "none";
  std::string setting = "unknown";
  std::string fallback;
  if (microphone) {
    // Only whether the device is built-in or external is reported, never its name.
    if (microphone->device) device = microphone->device->isBuiltIn ? "built-in" : "external";
    // Any setting other than builtIn is reported as "system".
    setting = microphone->setting == QuorvelConfig::Microphone::builtIn ? "builtIn" : "system";
    if (microphone->fallback) fallback = ", fallback: " + std::string(MicrophoneSelection::caseName(*microphone->fallback));
  }
  // Without a selection, this gives "microphone device: none (setting: unknown)".
  return "microphone device: " + device + " (setting: " + setting + fallback + ")";
}

QString SupportReport::build(const AppModel& model, const std::optional<MicrophoneSelection>& microphone,
                             const QString& loginItem) {
  QStringList lines;
  lines << QString::fromStdString(model.supportInfo());
  // The permission is given by its raw value, not translated, so reports stay comparable.
  lines << QStringLiteral("microphone: ") + QString::fromStdString(std::string(Permissions::rawValue(model.microphone().get())));
  lines << QString::fromStdString(microphoneLine(microphone));
  lines << QStringLiteral("accessibility: ") + accessibilityLine(model.accessibilityTrust().get());
  lines << QStringLiteral("login item: ") + loginItem;
  // A failed engine's message is passed through withoutPrivateParts, because it may carry node
  // names or home paths.
  lines << QStringLiteral("engine: ") + withoutPrivateParts(engineLine(model.engineStatus().get()), microphone);
  lines << withoutPrivateParts(modelSetLine(model.engineInfo().get()), microphone);
  // The last-error line is added only while the model holds an error, giving the eighth line.
  if (const auto& error = model.lastError().get()) {
    lines << QStringLiteral("last error: ") + withoutPrivateParts(QString::fromStdString(*error), microphone);
  }
  return lines.join(QLatin1Char('\n'));
}

std::string SupportReport::logCommandFor(const std::string& subsystem) {
  // The first character must be a letter or digit, and the rest letters, digits, dots or dashes,
  // so "app.x-1" passes while anything with spaces, a leading dash or shell characters falls back.
  static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9.-]*$"));
  const bool usable = safe.match(QString::fromStdString(subsystem)).hasMatch();
  return "journalctl -f QUORVEL_SUBSYSTEM=" + (usable ? subsystem : std::string(QuorvelIdentifiers::localAppBundleID));
}

const std::string& SupportReport::logCommand() {
  // Computed on the first call and kept for the process, so every caller gets the same string by
  // reference.
  static const std::string command = logCommandFor(QuorvelIdentifiers::logSubsystem());
  return command;
}

}  // namespace quorvel
