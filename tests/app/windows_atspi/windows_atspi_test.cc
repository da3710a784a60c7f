// The settings window's tabs, the "For developers" disclosure and the "Allowed" badge as an AT-SPI
// screen reader reads them, and their actions as it performs them.
#include <gtest/gtest.h>

#include <memory>

#include "app/windows/diagnostics_tab.h"
#include "app/windows/permission_row.h"
#include "app/windows/self_test_action.h"
#include "app/windows/settings_view.h"
#include "fake_self_test_engine.h"
#include "model_fixture.h"
#include "settings_fixture.h"
#include "support/desktop/atspi_desktop.h"

namespace quorvel {
namespace {

using test::AtspiReader;
namespace atspi = test::atspi;

// Runs the settings widgets against a live AT-SPI bus and checks roles, states and actions as a
// screen reader would see them through reader_.
class WindowsOnAtspi : public test::SettingsFixture {
 protected:
  // The one element under the application with the name and role.
  AtspiReader::Element element(const QString& name, uint role) {
    // Searches under the application's own accessible root, so elements from other applications on
    // the bus are never matched.
    const auto found = reader_.find(reader_.application(), name, role);
    EXPECT_TRUE(found.has_value()) << name.toStdString() << " with the role " << role << " is not on the bus";
    // If nothing matches, the failure is recorded and an empty Element is returned, so the test
    // keeps running and reports any further mismatches too.
    return found.value_or(AtspiReader::Element{});
  }

  AtspiReader reader_;
};

TEST_F(WindowsOnAtspi, TheTabsAreAPageTabListWhosePressShowsItsPageAndMovesTheSelection) {
  start();
  SettingsView view(dependencies_, SettingsTab::general);
  view.show();
  const AtspiReader::Element general = element(QStringLiteral("General"), atspi::kRolePageTab);
  const AtspiReader::Element recording = element(QStringLiteral("Recording"), atspi::kRolePageTab);
  // The tabs' parent must be a page tab list with one child for each settings tab.
  const auto list = reader_.parent(general);
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(reader_.role(*list), atspi::kRolePageTabList);
  EXPECT_EQ(reader_.children(*list).size(), allSettingsTabs().size());
  for (const AtspiReader::Element& tab : {general, recording}) {
    EXPECT_TRUE(reader_.has(tab, atspi::kStateSelectable));
    // A tab is exposed as selectable and selected, not as checked, even though its button can be
    // checked.
    EXPECT_FALSE(reader_.has(tab, atspi::kStateChecked));
    EXPECT_EQ(reader_.actions(tab), std::vector<QString>{QStringLiteral("Press")});
  }
  EXPECT_TRUE(reader_.has(general, atspi::kStateSelected));
  EXPECT_FALSE(reader_.has(recording, atspi::kStateSelected));

  // The action is carried out over the bus, so the page changes asynchronously. runUntil processes
  // events until the new page is shown.
  ASSERT_TRUE(reader_.doAction(recording, QStringLiteral("Press")));
  ASSERT_TRUE(test::runUntil([&] { return view.page()->objectName() == QLatin1String("page.recording"); }))
      << "the page is still " << view.page()->objectName().toStdString();
  EXPECT_TRUE(reader_.has(recording, atspi::kStateSelected));
  EXPECT_FALSE(reader_.has(general, atspi::kStateSelected));
}

TEST_F(WindowsOnAtspi, ForDevelopersIsAButtonThatExpandsAndItsPressOpensTheSection) {
  test::ModelFixture f;
  auto engine = std::make_shared<test::FakeSelfTestEngine>();
  const auto selfTest = SelfTestAction::create(engine, [] { return std::nullopt; }, f.scheduler);
  DiagnosticsTab::Dependencies d;
  d.model = f.model.get();
  d.selfTest = selfTest.get();
  d.scheduler = &f.scheduler;
  // The four callbacks report the login item as off and do nothing when called. The page only
  // needs them to build.
  d.loginItem = {[] { return false; }, [](bool) {}, [] { return false; }, [] {}};
  d.loginItemStatus = [] { return QStringLiteral("Off"); };
  DiagnosticsTab page(std::move(d));
  page.resize(640, 540);
  page.show();
  const QString name = QStringLiteral("For developers");
  const AtspiReader::Element closed = element(name, atspi::kRolePushButton);
  EXPECT_TRUE(reader_.has(closed, atspi::kStateExpandable));
  EXPECT_FALSE(reader_.has(closed, atspi::kStateExpanded));
  EXPECT_FALSE(reader_.has(closed, atspi::kStateChecked));
  EXPECT_EQ(reader_.actions(closed), std::vector<QString>{QStringLiteral("Press")});

  ASSERT_TRUE(reader_.doAction(closed, QStringLiteral("Press")));
  ASSERT_TRUE(test::runUntil([&] { return page.developerShown(); })) << "the section stayed closed";
  // The button is looked up again after the press. The expanded state is read from the element as
  // it is now.
  EXPECT_TRUE(reader_.has(element(name, atspi::kRolePushButton), atspi::kStateExpanded));
}

TEST_F(WindowsOnAtspi, AnAllowedPermissionIsReadOnce) {
  PermissionRow row("mic", "Microphone", "To hear what you dictate.", true, [] { return nullptr; });
  row.show();
  // Walks the entire accessible tree and collects every element named "Allowed", so a label
  // repeated inside the badge would be counted twice.
  const auto named = [&] {
    std::vector<AtspiReader::Element> found;
    const std::function<void(const AtspiReader::Element&)> walk = [&](const AtspiReader::Element& at) {
      for (const AtspiReader::Element& child : reader_.children(at)) {
        if (reader_.name(child) == QLatin1String("Allowed")) found.push_back(child);
        walk(child);
      }
    };
    walk(reader_.application());
    return found;
  }();
  ASSERT_EQ(named.size(), 1u) << "\"Allowed\" is read " << named.size() << " times";
  // The single "Allowed" element has no children that a reader would announce a second time.
  EXPECT_TRUE(reader_.children(named.front()).empty());
}

}  // namespace
}  // namespace quorvel
