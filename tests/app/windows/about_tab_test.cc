#include "app/windows/about_tab.h"

#include <QApplication>
#include <QLabel>
#include <QTextBlock>
#include <QTextBrowser>

#include "app/windows/fixed_url_opener.h"
#include "settings_fixture.h"

namespace quorvel {
namespace {

class AboutTabTest : public test::SettingsFixture {
 protected:
  void SetUp() override { start(); }
  PrivacySheet* openPrivacy(AboutTab& tab) {
    QTest::mouseClick(tab.findChild<QWidget*>("privacy"), Qt::LeftButton);
    QApplication::processEvents();
    return tab.sheet();
  }
};

TEST_F(AboutTabTest, ShowsTheBuildAndOpensOnlyTheTermsPage) {
  AboutTab tab(dependencies_);
  tab.show();
  EXPECT_EQ(tab.findChild<QLabel*>("version")->text(), "Version dev (0)");
  EXPECT_EQ(tab.findChild<QLabel*>("appName")->text(), "Quorvel");
  QTest::mouseClick(tab.findChild<QWidget*>("terms"), Qt::LeftButton);
  EXPECT_EQ(urls_->opened, std::vector<std::string>{AppModel::termsURL()});
  EXPECT_TRUE(fileUnchanged());
}

TEST_F(AboutTabTest, PrivacySheetRendersInlineMarkdownAndKeepsRawHtmlAsText) {
  test::writeText(dir_ / "res/Privacy.md", "Some **strong** words <b>not bold</b>\n\n[elsewhere](file:///etc/passwd)\n");
  resources_ = dir_ / "res";
  AboutTab tab(dependencies_);
  tab.show();
  PrivacySheet* sheet = openPrivacy(tab);
  ASSERT_NE(sheet, nullptr);
  QTextDocument* document = sheet->text()->document();
  EXPECT_TRUE(document->toPlainText().contains("<b>not bold</b>"));
  QTextCursor cursor = document->find("strong");
  EXPECT_GE(cursor.charFormat().fontWeight(), QFont::Bold);
  // A link in the text goes through the opener, which the real one refuses.
  Q_EMIT sheet->text()->anchorClicked(QUrl("file:///etc/passwd"));
  ASSERT_EQ(urls_->opened.size(), 1u);
  EXPECT_FALSE(FixedUrlOpener::productSite().allows(urls_->opened[0]));
  EXPECT_TRUE(FixedUrlOpener::productSite().allows(AppModel::privacyPolicyURL()));
  QTest::mouseClick(sheet->findChild<QWidget*>("website"), Qt::LeftButton);
  EXPECT_EQ(urls_->opened.back(), AppModel::privacyPolicyURL());
  QTest::keyClick(sheet, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(tab.sheet(), nullptr);
}

TEST_F(AboutTabTest, MissingOrBrokenPrivacyTextFallsBack) {
  for (const char* bytes : {"", "not \xff utf-8"}) {
    test::TempDir res;
    if (*bytes) test::writeText(res / "Privacy.md", bytes);
    resources_ = res.path();
    AboutTab tab(dependencies_);
    tab.show();
    PrivacySheet* sheet = openPrivacy(tab);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->text()->toPlainText(), "The privacy statement is missing from the app.");
    EXPECT_NE(sheet->findChild<QWidget*>("close"), nullptr);
    EXPECT_NE(sheet->findChild<QWidget*>("website"), nullptr);
    sheet->close();
  }
}

TEST_F(AboutTabTest, MissingNoticesDoNothing) {
  test::TempDir empty;
  resources_ = empty.path();
  AboutTab tab(dependencies_);
  tab.show();
  QTest::mouseClick(tab.findChild<QWidget*>("thirdPartyLicenses"), Qt::LeftButton);
  EXPECT_EQ(tab.sheet(), nullptr);
  EXPECT_TRUE(urls_->opened.empty());
}

}  // namespace
}  // namespace quorvel
