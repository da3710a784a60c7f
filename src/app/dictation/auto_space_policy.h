#pragma once

#include <QString>
#include <optional>
#include <string>

namespace quorvel {

// Whether a new piece of text gets a leading space: when the previous insertion went into the
// same app less than `window` seconds before. Times are seconds of uptime. A plain value.
class AutoSpacePolicy {
 public:
  struct Insertion {
    std::optional<std::string> bundleID;  // the receiving app's desktop-file ID
    double time;
    friend bool operator==(const Insertion&, const Insertion&) = default;
  };

  explicit AutoSpacePolicy(double window = 60) : window_(window) {}

  // `text`, or `text` after one space. `enabled` is the autoSpace setting.
  QString apply(const QString& text, const std::optional<std::string>& bundleID, double now,
                bool enabled) const;
  // After each successful insertion.
  void record(std::optional<std::string> bundleID, double now) { last_ = Insertion{std::move(bundleID), now}; }

  double window() const { return window_; }
  const std::optional<Insertion>& last() const { return last_; }

 private:
  double window_;
  std::optional<Insertion> last_;
};

}  // namespace quorvel
