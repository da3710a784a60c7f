#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "app/dictation/key_state.h"
#include "app/dictation/keystroke_sink.h"
#include "app/dictation/pasteboard.h"
#include "app/dictation/secure_input_probe.h"
#include "app/support/notification_posting.h"

namespace quorvel {

struct FakeSink final : KeystrokeSink {
  QStringList typed;
  int pastes = 0;
  int ended = 0;  // endTyping calls
  // Pieces (counted over every `type` call from 0) the sink refuses, typing none of them.
  std::set<int> refused;
  int pieces = 0;
  // The piece (counted as `refused`) at which the focus has left the text's window.
  std::optional<int> focusLeavesAt;
  bool refusePaste = false;
  bool terminalChord = false;  // the last paste's
  std::int64_t* clipboardReads = nullptr;  // the app in front, reading the clipboard at each paste
  // A sink that lends keys: at most `most` units a call (0: all), and after each call
  // `caughtUp` is false `lag` times.
  qsizetype most = 0;
  int lag = 0;
  int behind = 0;
  QStringList calls;  // "type <text>", "caught up", "end"
  // After each piece typed, with its number.
  std::function<void(int)> typedPiece;
  // What the field typed into reported taking (none: a sink that cannot tell), and what it had
  // reported while `caughtUp` is still false.
  std::optional<Typed> receipt;
  std::optional<Typed> receiptWhileBehind;
  std::optional<Typed> taken() override { return behind > 0 && receiptWhileBehind ? receiptWhileBehind : receipt; }
  Typed type(const QString& text) override {
    if (focusLeavesAt == pieces) {
      ++pieces;
      return {0, Status(StatusCode::failedPrecondition, "the focus left the window typed into"), true};
    }
    if (refused.count(pieces++)) return {0, Status(StatusCode::unavailable, "the X server went away")};
    const QString sent = most > 0 ? text.left(most) : text;
    typed.append(sent);
    calls.append(QStringLiteral("type ") + sent);
    behind = lag;
    if (typedPiece) typedPiece(pieces - 1);
    return {sent.size(), Status::ok()};
  }
  bool caughtUp() override {
    if (behind > 0) {
      --behind;
      return false;
    }
    if (calls.isEmpty() || calls.back() != QStringLiteral("caught up")) calls.append(QStringLiteral("caught up"));
    return true;
  }
  void endTyping() override {
    ++ended;
    calls.append(QStringLiteral("end"));
  }
  Status paste(bool terminal) override {
    terminalChord = terminal;
    if (refusePaste) return Status(StatusCode::failedPrecondition, "the keymap has no Control_L, Shift_L or V key");
    ++pastes;
    if (clipboardReads) ++*clipboardReads;
    return Status::ok();
  }
};

struct FakePasteboard final : Pasteboard {
  std::vector<PasteboardItem> items;
  std::int64_t changes = 0;
  // While the clipboard's owner answers a read.
  std::function<void()> whileRead;
  std::vector<PasteboardItem> read() override {
    if (whileRead) whileRead();
    return items;
  }
  void write(const std::vector<PasteboardItem>& newItems) override {
    items = newItems;
    ++changes;
  }
  std::int64_t changeCount() const override { return changes; }
  std::int64_t taken = 0;
  std::int64_t handedOut() const override { return taken; }
  // Someone else copies.
  void copy(const QString& type, const QByteArray& data) { write({PasteboardItem{{{type, data}}}}); }
};

struct FakeKeys final : KeyState {
  std::uint64_t flags = 0;
  std::uint64_t modifierFlags() const override { return flags; }
};

struct FakeSecureProbe final : SecureInputProbe {
  bool enabled = false;
  std::optional<SecureInputHolder> current;
  int reads = 0;  // isEnabled calls
  bool isEnabled() override {
    ++reads;
    return enabled;
  }
  std::optional<SecureInputHolder> holder() override { return current; }
};

struct FakeNotifier final : NotificationPosting {
  std::vector<std::pair<QString, QString>> posts;
  int removals = 0;
  void post(const QString& title, const QString& body) override { posts.emplace_back(title, body); }
  void remove() override { ++removals; }
};

}  // namespace quorvel
