#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <utility>
#include <vector>

#include "app/dictation/key_state.h"
#include "app/dictation/keystroke_sink.h"
#include "app/dictation/pasteboard.h"
#include "app/support/notification_posting.h"

namespace quorvel {

struct FakeSink final : KeystrokeSink {
  QStringList typed;
  int pastes = 0;
  int ended = 0;  // endTyping calls
  std::uint64_t neutralised = 0;
  void type(const QString& text) override { typed.append(text); }
  void endTyping() override { ++ended; }
  void paste() override { ++pastes; }
  std::uint64_t neutralisedModifiers() const override { return neutralised; }
};

struct FakePasteboard final : Pasteboard {
  std::vector<PasteboardItem> items;
  std::int64_t changes = 0;
  std::vector<PasteboardItem> read() override { return items; }
  void write(const std::vector<PasteboardItem>& newItems) override {
    items = newItems;
    ++changes;
  }
  std::int64_t changeCount() const override { return changes; }
  // Someone else copies.
  void copy(const QString& type, const QByteArray& data) { write({PasteboardItem{{{type, data}}}}); }
};

struct FakeKeys final : KeyState {
  std::uint64_t flags = 0;
  std::uint64_t modifierFlags() const override { return flags; }
};

struct FakeNotifier final : NotificationPosting {
  std::vector<std::pair<QString, QString>> posts;
  int removals = 0;
  void post(const QString& title, const QString& body) override { posts.emplace_back(title, body); }
  void remove() override { ++removals; }
};

}  // namespace quorvel
