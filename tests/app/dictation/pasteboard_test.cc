/*
 * Checks PasteboardItem, an ordered list of type and byte entries. secretText builds a UTF-8 text
 * item plus marker types chosen by its lifetime, and secret() decides from an item's markers
 * whether it holds a secret.
 */
#include "app/dictation/pasteboard.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// Type names the expected entries are matched against; kHint is the only marker whose value is
// read.
const QString kText = QStringLiteral("text/plain;charset=utf-8");
const QString kTransient = QStringLiteral("org.nspasteboard.TransientType");
const QString kConcealed = QStringLiteral("org.nspasteboard.ConcealedType");
const QString kHint = QStringLiteral("x-kde-passwordManagerHint");

std::vector<QString> typesOf(const PasteboardItem& item) {
  std::vector<QString> types;
  for (const auto& entry : item.entries) types.push_back(entry.first);
  return types;
}

TEST(PasteboardItemTest, SecretTextCarriesTheMarkersOfItsLifetime) {
  const PasteboardItem copy = PasteboardItem::secretText(QStringLiteral("Grüße"), PasteboardItem::Lifetime::lasting);
  // A lasting item carries text, the concealed marker and the hint, in that order, with the hint's
  // value "secret".
  EXPECT_EQ(typesOf(copy), (std::vector<QString>{kText, kConcealed, kHint}));
  EXPECT_EQ(copy.entries[0].second, QStringLiteral("Grüße").toUtf8());
  EXPECT_EQ(copy.entries[2].second, QByteArray("secret"));

  const PasteboardItem paste = PasteboardItem::secretText(QStringLiteral("x"), PasteboardItem::Lifetime::transient);
  // A transient item adds the transient marker right after the text.
  EXPECT_EQ(typesOf(paste), (std::vector<QString>{kText, kTransient, kConcealed, kHint}));
  EXPECT_TRUE(copy.secret());
  EXPECT_TRUE(paste.secret());
}

TEST(PasteboardItemTest, SecretIsWhatAPasswordManagerOrAConcealedCopyMarks) {
  struct Case {
    PasteboardItem item;
    bool secret;
  };
  // The hint counts after surrounding whitespace is trimmed and the concealed type counts whatever
  // its bytes; a "public" hint, the transient marker alone and an empty item do not.
  const std::vector<Case> cases{
      {PasteboardItem{{{kText, "hunter2"}, {kHint, " secret\n"}}}, true},
      {PasteboardItem{{{kConcealed, QByteArray()}}}, true},
      {PasteboardItem{{{kText, "hunter2"}, {kHint, "public"}}}, false},
      {PasteboardItem{{{kText, "plain"}, {kTransient, QByteArray()}}}, false},
      {PasteboardItem{}, false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(cases[i].item.secret(), cases[i].secret) << "case " << i;
}

}  // namespace
}  // namespace quorvel
