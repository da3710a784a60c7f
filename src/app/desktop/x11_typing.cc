#include "app/desktop/x11_typing.h"

#include <string_view>
#include <utility>

#include "app/desktop/x11_front_app.h"
#include "app/desktop/x11_pasteboard.h"
#include "app/desktop/x11_session.h"
#include "platform/desktop/typing_receipt.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/xtest_keystroke_sink.h"

namespace quorvel {
namespace {

std::u16string_view units(const QString& text) {
  return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())};
}

Status focusLeftStatus() { return Status(StatusCode::failedPrecondition, "the focus left the window typed into"); }

// WM_CLASS classes of the terminals that paste only PRIMARY from the keyboard.
bool pastesPrimaryOnly(const WindowFacts& facts) {
  return facts.wmClassClass == "XTerm" || facts.wmClassClass == "UXTerm";
}

}  // namespace

X11Typing::X11Typing(X11Session& session, X11Pasteboard& pasteboard, const X11FrontApp& front)
    : session_(session),
      pasteboard_(pasteboard),
      front_(front),
      connection_(session.connection()),
      focus_(session.focus()),
      sink_(session.keys()) {}

void X11Typing::beginTyping(const QString& text) {
  const auto focus = focus_.focus();
  typingInto_ = focus.isOk() ? focus.value() : std::nullopt;
  // Clicks and Tab keys the reply above read in came before the text.
  connection_.dispatchEvents();
  typingMoves_ = session_.focusMoves();
  receipt_ = front_.watchTyping();
  sink_.beginTyping(units(text));
}

KeystrokeSink::Typed X11Typing::type(const QString& text) {
  if (session_.menuOfOursHoldsKeyboard()) return {};
  // A program may hold keys and apply them to the field focused later: a piece goes out only
  // once the field has shown the last, so at most one piece can go astray.
  if (const auto state = receipt_ ? receipt_->state() : TypingReceipt::State::confirmed;
      state == TypingReceipt::State::stopped) {
    return {0, receipt_->why(), true};
  } else if (state == TypingReceipt::State::waiting) {
    return {};
  }
  if (Status s = connection_.restore(); !s.isOk()) return {0, std::move(s)};
  // No server grab: a client stopped while it holds one freezes every other client. The focus
  // is checked right before the keys go out, and again once the server has taken them.
  Status left;  // why the focus is no longer where the text began
  Status unreadable;
  const auto stillThere = [&] {
    if (!typingInto_) return true;
    const auto focus = focus_.focus();
    if (!focus.isOk()) {
      unreadable = focus.status();
      return false;
    }
    if (focus.value() != *typingInto_) {
      left = focusLeftStatus();
      return false;
    }
    // The reply above read in every click and Tab key before it; the app may not have named
    // the field it moved to yet.
    connection_.dispatchEvents();
    if (session_.focusMoves() != typingMoves_) {
      left = Status(StatusCode::failedPrecondition, "the focus may have moved inside the window typed into");
      return false;
    }
    return true;
  };
  if (!stillThere()) return {0, left.isOk() ? unreadable : left, !left.isOk()};
  const auto sent = sink_.type(units(text), stillThere);
  const auto typed = static_cast<qsizetype>(sent.units);
  if (receipt_) receipt_->sent(units(text).substr(0, sent.units));
  // A move while the keys were on their way stops the text there.
  if (sent.status.isOk() && typed > 0 && left.isOk()) (void)stillThere();
  if (!left.isOk()) return {typed, left, true};
  if (!unreadable.isOk()) return {typed, unreadable};
  return {typed, sent.status};
}

bool X11Typing::caughtUp() {
  if (receipt_ && receipt_->state() == TypingReceipt::State::waiting) return false;
  return !session_.menuOfOursHoldsKeyboard() && sink_.caughtUp();
}

std::optional<KeystrokeSink::Typed> X11Typing::taken() {
  if (!receipt_) return std::nullopt;
  const bool stopped = receipt_->state() == TypingReceipt::State::stopped;
  if (!receipt_->reports()) return std::nullopt;
  return Typed{static_cast<qsizetype>(receipt_->confirmedUnits()), stopped ? receipt_->why() : Status(), stopped};
}

void X11Typing::endTyping() {
  typingInto_.reset();
  receipt_.reset();
  (void)sink_.endTyping();
}

Status X11Typing::paste(bool terminal) {
  using Chord = XTestKeystrokeSink::PasteChord;
  const auto facts = focus_.focusedWindowFacts();
  if (!facts.isOk() || !facts.value() || !pastesPrimaryOnly(*facts.value()))
    return sink_.paste(terminal ? Chord::controlShiftV : Chord::controlV);
  pasteboard_.lendToPrimary();
  return sink_.paste(Chord::shiftInsert);
}

}  // namespace quorvel
