#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace quorvel {

enum class LogLevel { debug, info, notice, error, fault };  // notice is the default level

// One finished line, as the journal receives it; private arguments already read "<private>".
struct LogRecord {
  std::string subsystem;
  std::string category;
  LogLevel level = LogLevel::notice;
  std::string message;
};

// A logger with a category, one per component, under the subsystem its program names once at
// start; written through journald (stderr when no journal is reachable, or when
// QUORVEL_LOG_TO_STDERR is set and not empty). Formats are printf-like: %s and %@ print a
// string, %.*f takes an int precision then a double, %d/%ld/%lld an integer, %02x/%02d a zero-padded integer, %% a percent sign.
// A conversion may carry {public} (no effect) or {private}, which prints "<private>" in place
// of its arguments whatever they are. Numbers ignore the locale. A format that does not match
// its arguments still logs, with the mismatch marked "<?>".
// Thread-safe.
class Logger {
 public:
  using Arg = std::variant<std::string_view, std::int64_t, std::uint64_t, double>;

  explicit Logger(std::string category) : category_(std::move(category)) {}

  // Names the subsystem of every line the process writes from now on, loggers made earlier
  // included. Until a program names one, its lines carry the program's own name.
  static void setSubsystem(std::string subsystem);

  const std::string& category() const { return category_; }

  template <typename... Args>
  void debug(std::string_view format, const Args&... args) const { write(LogLevel::debug, format, {toArg(args)...}); }
  template <typename... Args>
  void info(std::string_view format, const Args&... args) const { write(LogLevel::info, format, {toArg(args)...}); }
  // The default level.
  template <typename... Args>
  void notice(std::string_view format, const Args&... args) const { write(LogLevel::notice, format, {toArg(args)...}); }
  template <typename... Args>
  void error(std::string_view format, const Args&... args) const { write(LogLevel::error, format, {toArg(args)...}); }
  template <typename... Args>
  void fault(std::string_view format, const Args&... args) const { write(LogLevel::fault, format, {toArg(args)...}); }

  // Renders `format` with `args` as the journal would receive it.
  static std::string render(std::string_view format, const std::vector<Arg>& args);

  // Test seam: every record goes to `sink` instead of the journal while it is set (empty to
  // restore). Process-wide.
  static void setSinkForTesting(std::function<void(const LogRecord&)> sink);

 private:
  template <typename T>
  static Arg toArg(const T& v) {
    if constexpr (std::is_same_v<T, bool>) {
      return static_cast<std::int64_t>(v);
    } else if constexpr (std::is_floating_point_v<T>) {
      return static_cast<double>(v);
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
      return static_cast<std::int64_t>(v);
    } else if constexpr (std::is_integral_v<T>) {
      return static_cast<std::uint64_t>(v);
    } else if constexpr (std::is_enum_v<T>) {
      return static_cast<std::int64_t>(v);
    } else {
      return std::string_view(v);
    }
  }

  void write(LogLevel level, std::string_view format, const std::vector<Arg>& args) const;

  std::string category_;
};

}  // namespace quorvel
