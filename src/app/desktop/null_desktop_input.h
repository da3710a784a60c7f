#pragma once

#include <string>

#include "app/desktop/desktop_input.h"

namespace quorvel {

// The input where no X server answers: nothing can be typed or heard, and each attempt says why.
// The clipboard is Qt's own, with no X server to ask about its owner.
class NullDesktopInput final : public DesktopInput {
 public:
  // `why`: the reason typing cannot work, as the failed connection gave it.
  explicit NullDesktopInput(std::string why);

  // Logs why no hotkey is heard.
  void start() override;
  void deliverEarlierThan(double) override {}
  void guardLoneTap(std::uint16_t) override {}
  // Nothing goes out: unavailable, with the reason (logged).
  Typed type(const QString& text) override;
  Status paste(bool terminal) override;
  // Nothing is pasted, so nothing is taken.
  std::int64_t handedOut() const override { return 0; }
  std::uint64_t modifierFlags() const override { return 0; }
  std::optional<std::string> identifier() const override { return std::nullopt; }
  std::optional<std::int32_t> processID() const override { return std::nullopt; }
  std::optional<std::string> windowClass() const override { return std::nullopt; }
  std::optional<FocusedElement> current() const override { return std::nullopt; }
  bool isEnabled() override { return false; }
  std::optional<SecureInputHolder> holder() override { return std::nullopt; }
  Trust trust() override { return Trust::noDisplay; }
  // No compositor is known and no workspace switch is heard.
  bool composited() override { return false; }
  void setOnWorkspaceChange(std::function<void()>) override {}
  // The bus names alone.
  std::shared_ptr<RunningApps> runningApps(QDBusConnection bus, std::vector<std::string> busNames) override;

 private:
  Status unavailable(std::string_view what) const;

  std::string why_;
};

}  // namespace quorvel
