// The pill's announcement as an AT-SPI screen reader receives it: a notification element, named
// with the text, that starts showing.
#include <gtest/gtest.h>

#include "app/hud/accessible_announcer.h"
#include "support/desktop/atspi_desktop.h"

namespace quorvel {
namespace {

using test::AtspiReader;

TEST(AccessibleAnnouncerOnAtspi, EachAnnouncementIsANotificationThatStartsShowingNamedWithTheText) {
  AtspiReader reader;
  ASSERT_TRUE(reader.registerFor(QStringLiteral("object:state-changed:showing")));

  AccessibleAnnouncer announcer;
  for (const QString& text : {QStringLiteral("Dictation paused"),
                              QStringLiteral("Typing is blocked by a password field. The text is in the Quorvel menu")}) {
    SCOPED_TRACE(text.toStdString());
    reader.shown.clear();
    // The bridge learns of the new listener through the registry, on its own time.
    ASSERT_TRUE(test::runUntil([&] {
      if (reader.shown.empty()) announcer.announce(text);
      return !reader.shown.empty();
    })) << "no element started showing";
    const AtspiReader::Element notification = reader.shown.back();
    // Screen readers speak a notification that starts showing; an alert they keep silent.
    EXPECT_EQ(reader.role(notification), test::atspi::kRoleNotification);
    EXPECT_EQ(reader.name(notification), text);
  }
}

}  // namespace
}  // namespace quorvel
