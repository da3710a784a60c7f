/*
 * Checks that a StatusValue appears to assistive technology as a single static-text element named
 * by its text, with no child elements, for each of the ok, warning and error glyph kinds.
 */
#include "app/windows/status_value.h"

#include <QAccessible>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(StatusValueTest, IsOneAccessibleElementNamedByItsText) {
  for (const auto kind : {StatusGlyph::Kind::ok, StatusGlyph::Kind::warning, StatusGlyph::Kind::error}) {
    StatusValue value(kind, "Engine ready");
    value.show();
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(&value);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->role(), QAccessible::StaticText);
    EXPECT_EQ(element->text(QAccessible::Name), "Engine ready");
    EXPECT_EQ(element->childCount(), 0);
  }
}

}  // namespace
}  // namespace quorvel
