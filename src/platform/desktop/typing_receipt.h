#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/base/status.h"

namespace quorvel {

// What the field typed into has shown it took of a text, by its own reports on the
// accessibility bus: the text it inserted, summed up to what went out to it. A program may hold
// keys and apply them later to whichever field has the focus then, so keys that went out prove
// nothing until the field reports them. The text stops at the first sign that they went
// elsewhere: another object of the field's app taking the focus, or, once the field has
// reported text, no report within `limit` of the last keys sent or report. A field that reports
// no text at all within `limit` (its app reports the focus but not its text) is typed into as
// where no field is reported. GUI thread only.
class TypingReceipt {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // As long as the keystroke sink waits for a busy client that answers pings.
  static constexpr std::chrono::milliseconds kLimit{5000};

  // The field, by its app's unique name on the bus and its object's path there.
  TypingReceipt(std::string busName, std::string path, Clock clock = std::chrono::steady_clock::now,
                std::chrono::milliseconds limit = kLimit);

  // Keys for `text` (UTF-16) went out to the field.
  void sent(std::u16string_view text);
  // The bus reported `characters` (Unicode scalars) inserted into an object.
  void inserted(std::string_view busName, std::string_view path, std::size_t characters);
  // The bus reported an object taking the focus.
  void focused(std::string_view busName, std::string_view path);

  enum class State {
    confirmed,  // everything sent so far is in the field
    waiting,    // the field has yet to report some of it
    stopped,    // it went, or may have gone, elsewhere: see `why`
  };
  State state();
  // UTF-16 units of the text sent so far that the field reported, from its start (all of it
  // for a field that does not report its text).
  std::size_t confirmedUnits() const;
  // False once the field has been found not to report its text: the receipt then says nothing.
  bool reports() const { return !unreported_; }
  const Status& why() const { return why_; }

 private:
  bool isField(std::string_view busName, std::string_view path) const { return busName == busName_ && path == path_; }
  void stop(std::string reason);

  std::string busName_;
  std::string path_;
  Clock clock_;
  std::chrono::milliseconds limit_;
  std::u16string sent_;
  std::size_t sentCharacters_ = 0;
  std::size_t confirmedCharacters_ = 0;
  std::chrono::steady_clock::time_point lastNews_;
  bool heard_ = false;       // the field reported text since the receipt was made
  bool unreported_ = false;  // it reported none within the limit
  Status why_;
};

}  // namespace quorvel
