/*
 * Turns printf-like log formats into text and hands each finished record to a test sink, the
 * systemd journal, or stderr, in that order of preference. The sink and the subsystem name are
 * process-wide function-local statics, each behind its own mutex. The subsystem is read again on
 * every write, so loggers made before setSubsystem still pick up the new name. render walks the
 * format once while ArgReader hands out arguments in order. Every argument-taking conversion must
 * therefore consume its arguments even when it prints nothing, or the arguments after it shift
 * onto the wrong conversions.
 */
#include "platform/log/logger.h"

#include <systemd/sd-journal.h>

#include <errno.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

namespace quorvel {
namespace {

// Function-local statics are built on first call, so a logger used during another file's static
// initialisation still finds them constructed.
std::mutex& sinkMutex() {
  static std::mutex m;
  return m;
}

std::function<void(const LogRecord&)>& sink() {
  static std::function<void(const LogRecord&)> s;
  return s;
}

std::mutex& subsystemMutex() {
  static std::mutex m;
  return m;
}

std::string& processSubsystem() {
  // glibc's executable name without its directory; it names the lines until setSubsystem replaces
  // it.
  static std::string s = program_invocation_short_name;
  return s;
}

std::string currentSubsystem() {
  // Returns a copy taken under the lock, so a concurrent setSubsystem cannot change the string
  // while a record is being built.
  std::lock_guard lock(subsystemMutex());
  return processSubsystem();
}

// sd_journal_send reports success when no journal is listening, so look for one first. A run
// that reads its own log (a test of the whole app) sets QUORVEL_LOG_TO_STDERR to bypass it.
bool journalListens() {
  // The socket check runs once per process, while the environment variable is read on every call,
  // so a test can switch to stderr at any time.
  static const bool listens = access("/run/systemd/journal/socket", W_OK) == 0;
  const char* toStderr = std::getenv("QUORVEL_LOG_TO_STDERR");
  return listens && (toStderr == nullptr || toStderr[0] == '\0');
}

// Syslog priorities as journald's PRIORITY field expects them: debug 7, info 6, notice 5, error 3,
// fault 2; a value outside the enum falls back to notice.
int priorityOf(LogLevel level) {
  switch (level) {
    case LogLevel::debug: return 7;
    case LogLevel::info: return 6;
    case LogLevel::notice: return 5;
    case LogLevel::error: return 3;
    case LogLevel::fault: return 2;
  }
  return 5;
}

std::string_view levelName(LogLevel level) {
  switch (level) {
    case LogLevel::debug: return "debug";
    case LogLevel::info: return "info";
    case LogLevel::notice: return "notice";
    case LogLevel::error: return "error";
    case LogLevel::fault: return "fault";
  }
  return "notice";
}

// Reads the next argument as the kind a specifier asks for; a missing or mismatched argument
// shows as "<?>" rather than being dropped silently.
class ArgReader {
 public:
  // Holds a reference to the vector, so the reader must not outlive it; render keeps both in the
  // same scope.
  explicit ArgReader(const std::vector<Logger::Arg>& args) : args_(args) {}

  // Accepts every kind, printing numbers with fmt::to_string, so "%s" given 42 prints "42"; it
  // fails only when the arguments have run out.
  bool str(std::string& out) {
    if (const auto* a = next()) {
      if (const auto* s = std::get_if<std::string_view>(a)) {
        out.append(*s);
      } else if (const auto* i = std::get_if<std::int64_t>(a)) {
        out += fmt::to_string(*i);
      } else if (const auto* u = std::get_if<std::uint64_t>(a)) {
        out += fmt::to_string(*u);
      } else {
        out += fmt::to_string(std::get<double>(*a));
      }
      return true;
    }
    return false;
  }
  // A double fails here yet has already been consumed, so the next conversion reads the argument
  // after it.
  bool integer(std::int64_t& i, std::uint64_t& u, bool& isUnsigned) {
    const auto* a = next();
    if (a == nullptr) return false;
    if (const auto* v = std::get_if<std::int64_t>(a)) { i = *v; isUnsigned = false; return true; }
    if (const auto* v = std::get_if<std::uint64_t>(a)) { u = *v; isUnsigned = true; return true; }
    return false;
  }
  // Integers are widened to double, so "%.*f" given precision 2 and the integer 3 prints "3.00".
  bool number(double& d) {
    const auto* a = next();
    if (a == nullptr) return false;
    if (const auto* v = std::get_if<double>(a)) { d = *v; return true; }
    if (const auto* v = std::get_if<std::int64_t>(a)) { d = static_cast<double>(*v); return true; }
    if (const auto* v = std::get_if<std::uint64_t>(a)) { d = static_cast<double>(*v); return true; }
    return false;
  }
  void skip() { next(); }

 private:
  // Advances only while an argument remains; past the end it returns nullptr and stays put.
  const Logger::Arg* next() { return index_ < args_.size() ? &args_[index_++] : nullptr; }
  const std::vector<Logger::Arg>& args_;
  std::size_t index_ = 0;
};

// The integer specifier that `rest` (the text after a '%') starts with, or "".
std::string_view integerSpecifier(std::string_view rest) {
  // Returns the exact text that render skips: for "02x tail" it returns "02x", three characters.
  // Forms such as "%u" or "%x" return empty, so the '%' is copied literally and no argument is
  // consumed.
  for (const std::string_view spec : {"lld", "ld", "d", "02d", "02x"}) {
    if (rest.starts_with(spec)) return spec;
  }
  return {};
}

}  // namespace

// Example: "%{private}s has %d of %.*f" with {"key", 3, 2, 1.5} renders "<private> has 3 of 1.50".
std::string Logger::render(std::string_view f, const std::vector<Arg>& args) {
  std::string out;
  out.reserve(f.size() + 32);
  ArgReader reader(args);
  const auto mismatch = [&out] { out += "<?>"; };
  for (std::size_t i = 0; i < f.size(); ++i) {
    // A lone '%' at the very end is copied as written.
    if (f[i] != '%' || i + 1 == f.size()) {
      out += f[i];
      continue;
    }
    // An optional {public} or {private} annotation, then the conversion.
    std::string_view rest = f.substr(i + 1);
    std::size_t annotation = 0;
    bool isPrivate = false;
    if (rest.starts_with("{public}")) {
      annotation = 8;
    } else if (rest.starts_with("{private}")) {
      annotation = 9;
      isPrivate = true;
    }
    const std::string_view conversion = rest.substr(annotation);
    std::string_view spec;
    std::size_t argCount = 1;
    // "%%" counts only without an annotation; "%{public}%" matches no conversion, so it is copied
    // as text.
    if (annotation == 0 && conversion.starts_with('%')) {
      spec = "%";
      argCount = 0;
    } else if (conversion.starts_with('s') || conversion.starts_with('@')) {
      spec = conversion.substr(0, 1);
    } else if (conversion.starts_with(".*f")) {
      spec = ".*f";
      argCount = 2;
    } else {
      spec = integerSpecifier(conversion);
    }
    // Only the '%' is emitted and i is not advanced, so the loop copies what follows, annotation
    // included, as ordinary characters.
    if (spec.empty()) {
      out += '%';  // not a specifier: the text stays as written
      continue;
    }
    // For "%{public}02x" with i on the '%', this adds 8 + 3 and lands on the 'x'; the loop's ++i
    // then steps past it.
    i += annotation + spec.size();
    if (spec == "%") {
      out += '%';
    } else if (isPrivate) {
      // Consumes as many arguments as the conversion would have printed (two for ".*f"), keeping
      // later conversions aligned.
      for (std::size_t n = 0; n < argCount; ++n) reader.skip();
      out += "<private>";
    } else if (spec == "s" || spec == "@") {
      if (!reader.str(out)) mismatch();
    } else if (spec == ".*f") {
      std::int64_t precision = 0;
      std::uint64_t uprecision = 0;
      bool isUnsigned = false;
      double value = 0;
      // If the precision fails, number is never called, so only one argument is consumed.
      if (!reader.integer(precision, uprecision, isUnsigned) || !reader.number(value)) {
        mismatch();
        continue;
      }
      if (isUnsigned) precision = static_cast<std::int64_t>(uprecision);
      // A precision of 20, or a huge unsigned one that casts to a negative value, prints with 6
      // decimals.
      if (precision < 0 || precision > 17) precision = 6;
      out += fmt::format("{:.{}f}", value, static_cast<int>(precision));
    } else {
      std::int64_t v = 0;
      std::uint64_t u = 0;
      bool isUnsigned = false;
      if (!reader.integer(v, u, isUnsigned)) {
        mismatch();
        continue;
      }
      const bool hex = spec.ends_with("2x");
      const bool pad = spec.ends_with("02d") || hex;
      if (hex) {
        // A signed value prints as its two's-complement 64-bit pattern, so -1 prints
        // "ffffffffffffffff".
        out += isUnsigned ? fmt::format("{:02x}", u) : fmt::format("{:02x}", static_cast<std::uint64_t>(v));
      } else if (pad) {
        out += isUnsigned ? fmt::format("{:02d}", u) : fmt::format("{:02d}", v);
      } else {
        out += isUnsigned ? fmt::to_string(u) : fmt::to_string(v);
      }
    }
  }
  return out;
}

void Logger::setSinkForTesting(std::function<void(const LogRecord&)> s) {
  std::lock_guard lock(sinkMutex());
  // Swapped under the same mutex that write holds while calling the sink, so a swap waits for a
  // record already in delivery.
  sink() = std::move(s);
}

void Logger::setSubsystem(std::string subsystem) {
  std::lock_guard lock(subsystemMutex());
  processSubsystem() = std::move(subsystem);
}

void Logger::write(LogLevel level, std::string_view format, const std::vector<Arg>& args) const {
  LogRecord record{currentSubsystem(), category_, level, render(format, args)};
  {
    std::lock_guard lock(sinkMutex());
    // The sink is called with the mutex held, so records from different threads reach it one at a
    // time.
    if (sink()) {
      sink()(record);
      return;
    }
  }
  // Falls back to stderr when no journal socket is writable, when the variable is set, or when
  // sd_journal_send returns a negative error. An example stderr line is "prog [sub:net] error:
  // text".
  if (!journalListens() || sd_journal_send("MESSAGE=%s", record.message.c_str(),
                                           "PRIORITY=%d", priorityOf(level),
                                           "QUORVEL_SUBSYSTEM=%s", record.subsystem.c_str(),
                                           "QUORVEL_CATEGORY=%s", category_.c_str(),
                                           "SYSLOG_IDENTIFIER=%s", program_invocation_short_name,
                                           nullptr) < 0) {
    std::fprintf(stderr, "%s [%s:%s] %s: %s\n", program_invocation_short_name, record.subsystem.c_str(),
                 category_.c_str(), std::string(levelName(level)).c_str(), record.message.c_str());
  }
}

}  // namespace quorvel
