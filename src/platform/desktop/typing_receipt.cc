#include "platform/desktop/typing_receipt.h"

#include <algorithm>
#include <utility>

namespace quorvel {
namespace {

bool isHighSurrogate(char16_t unit) { return unit >= 0xd800 && unit < 0xdc00; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xdc00 && unit < 0xe000; }
bool pairAt(std::u16string_view text, std::size_t i) {
  return i + 1 < text.size() && isHighSurrogate(text[i]) && isLowSurrogate(text[i + 1]);
}

std::size_t scalars(std::u16string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); i += pairAt(text, i) ? 2 : 1) ++count;
  return count;
}

}  // namespace

TypingReceipt::TypingReceipt(std::string busName, std::string path, Clock clock, std::chrono::milliseconds limit)
    : busName_(std::move(busName)), path_(std::move(path)), clock_(std::move(clock)), limit_(limit), lastNews_(clock_()) {}

void TypingReceipt::sent(std::u16string_view text) {
  if (text.empty() || !why_.isOk()) return;
  sent_.append(text);
  sentCharacters_ += scalars(text);
  lastNews_ = clock_();
}

void TypingReceipt::inserted(std::string_view busName, std::string_view path, std::size_t characters) {
  if (!why_.isOk() || characters == 0) return;
  // Other objects' text (a status bar counting lines, a terminal's output) says nothing: keys
  // held and applied late in another field come after that field's focus event.
  if (!isField(busName, path)) return;
  heard_ = true;
  // The field may take text of its own too (completion): what was sent is all that counts.
  confirmedCharacters_ = std::min(sentCharacters_, confirmedCharacters_ + characters);
  lastNews_ = clock_();
}

void TypingReceipt::focused(std::string_view busName, std::string_view path) {
  // Another app taking the focus takes the X focus too, which typing checks itself.
  if (why_.isOk() && busName == busName_ && !isField(busName, path))
    stop("another element took the focus from the field typed into");
}

TypingReceipt::State TypingReceipt::state() {
  if (!why_.isOk()) return State::stopped;
  if (unreported_ || confirmedCharacters_ == sentCharacters_) return State::confirmed;
  if (clock_() - lastNews_ >= limit_) {
    if (!heard_) {
      unreported_ = true;
      return State::confirmed;
    }
    stop("the field typed into did not show the text typed in time");
    return State::stopped;
  }
  return State::waiting;
}

std::size_t TypingReceipt::confirmedUnits() const {
  if (unreported_) return sent_.size();
  std::size_t units = 0;
  for (std::size_t left = confirmedCharacters_; left > 0 && units < sent_.size(); --left) {
    units += pairAt(sent_, units) ? 2 : 1;
  }
  return units;
}

void TypingReceipt::stop(std::string reason) { why_ = Status(StatusCode::failedPrecondition, std::move(reason)); }

}  // namespace quorvel
