/*
 * Drives LoginItemRow through a FakeLoginItem whose callbacks log the isEnabled, setEnabled and
 * openSettings calls. The tests check that the row reads the item's state when built and shows
 * either a detail line or an approval hint, depending on pending. After each switch flip the row
 * writes the wanted state and then reads back what took effect. A flip that lands in a pending
 * state rebuilds the row, and the old row is deleted later.
 */
#include "app/design/login_item_row.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>

#include <string>
#include <vector>

#include "app/design/card_row.h"
#include "app/design/quorvel_switch.h"
#include "app/design/styled_button.h"
#include "app/design/themed_label.h"

namespace quorvel {
namespace {

// A login item whose state the test sets, recording what the row asks of it.
struct FakeLoginItem {
  bool enabled = false;
  bool pending = false;
  bool refuse = false;  // setEnabled(true) does not take
  std::vector<std::string> calls;

  // The lambdas capture this, so the returned control must not outlive the fake; pending is the
  // only callback that logs nothing.
  LoginItemControl control() {
    return {[this] {
              calls.push_back("isEnabled");
              return enabled;
            },
            [this](bool wanted) {
              calls.push_back(wanted ? "setEnabled(true)" : "setEnabled(false)");
              if (!refuse) enabled = wanted;
            },
            [this] { return pending; }, [this] { calls.push_back("openSettings"); }};
  }
};

TEST(LoginItemRow, ShowsTheSwitchAndDetailWhenNotPending) {
  FakeLoginItem item;
  item.enabled = true;
  LoginItemRow row(item.control());
  EXPECT_TRUE(row.toggle()->isChecked());
  ASSERT_TRUE(row.row()->detailLabel());
  EXPECT_EQ(row.row()->detailLabel()->text(), QStringLiteral("Quorvel is in the panel right after you log in."));
  EXPECT_FALSE(row.approvalHint());
}

TEST(LoginItemRow, PendingDropsTheDetailAndShowsTheHintWhoseButtonOpensSettings) {
  FakeLoginItem item;
  item.enabled = true;
  item.pending = true;
  LoginItemRow row(item.control());
  EXPECT_FALSE(row.row()->detailLabel());
  ASSERT_TRUE(row.approvalHint());
  const auto labels = row.approvalHint()->findChildren<QLabel*>();
  ASSERT_EQ(labels.size(), 1);
  EXPECT_EQ(labels[0]->text(), QStringLiteral("The system has not allowed it yet."));
  auto* open = row.approvalHint()->findChild<StyledButton*>(QStringLiteral("openLoginItems"));
  ASSERT_TRUE(open);
  EXPECT_EQ(open->text(), QStringLiteral("Open Autostart Settings"));
  item.calls.clear();
  open->click();
  EXPECT_EQ(item.calls, std::vector<std::string>{"openSettings"});
}

TEST(LoginItemRow, AFlipSetsTheItemThenShowsWhatReallyTookEffect) {
  FakeLoginItem item;
  item.refuse = true;
  LoginItemRow row(item.control());
  item.calls.clear();
  row.toggle()->click();
  // With refuse set, enabled stays false, so the read-back after the set leaves the switch
  // unchecked.
  EXPECT_EQ(item.calls, (std::vector<std::string>{"setEnabled(true)", "isEnabled"}));
  EXPECT_FALSE(row.toggle()->isChecked());

  item.refuse = false;
  row.toggle()->click();
  EXPECT_TRUE(row.toggle()->isChecked());
}

TEST(LoginItemRow, AFlipIntoApprovalRebuildsTheRowWithTheHint) {
  FakeLoginItem item;
  LoginItemRow row(item.control());
  item.pending = true;
  row.toggle()->click();
  // Deletion of the replaced row is deferred, so pending deletions run first; only then can the
  // count show exactly one CardRow.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(row.approvalHint());
  EXPECT_TRUE(row.toggle()->isChecked());
  EXPECT_EQ(row.findChildren<CardRow*>().size(), 1);
}

}  // namespace
}  // namespace quorvel
