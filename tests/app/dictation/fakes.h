#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "app/dictation/key_state.h"
#include "app/dictation/keystroke_sink.h"
#include "app/dictation/pasteboard.h"

namespace quorvel {

struct FakeSink final : KeystrokeSink {
  QStringList typed;
  int pastes = 0;
  std::uint64_t neutralised = 0;
  void type(const QString& text) override { typed.append(text); }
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

}  // namespace quorvel
