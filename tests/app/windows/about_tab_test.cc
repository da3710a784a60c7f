/*
 * Drives the About tab and the settings view through clicks and checks the text they show. That
 * text is the build version, the description naming the engine's model, and the document sheets
 * for privacy, terms and third-party licenses. Each test gets its dependencies, resource folder,
 * model, engine and scheduler from SettingsFixture after start(). Setting resources_ points the
 * tab at another folder for the next sheet it opens. tab.sheet() returns the open sheet until it
 * is closed, and tests flush deferred deletes after closing one before clicking again. Missing or
 * undecodable privacy and terms files show a fixed sentence instead of their text.
 */
#include "app/windows/about_tab.h"

#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>

#include "app/windows/settings_view.h"
#include "settings_fixture.h"

namespace quorvel {
namespace {

class AboutTabTest : public test::SettingsFixture {
 protected:
  void SetUp() override { start(); }
  // Runs queued events after the click so the sheet is in place before sheet() is read; a null
  // result means no sheet opened.
  PrivacySheet* openPrivacy(AboutTab& tab) {
    QTest::mouseClick(tab.findChild<QWidget*>("privacy"), Qt::LeftButton);
    QApplication::processEvents();
    return tab.sheet();
  }
};

TEST_F(AboutTabTest, ShowsTheBuildAndTheTermsThatComeWithTheApp) {
  AboutTab tab(dependencies_);
  tab.show();
  EXPECT_EQ(tab.findChild<QLabel*>("version")->text(), "Version dev (0)");
  EXPECT_EQ(tab.findChild<QLabel*>("appName")->text(), "Quorvel");
  QTest::mouseClick(tab.findChild<QWidget*>("terms"), Qt::LeftButton);
  QApplication::processEvents();
  ASSERT_NE(tab.sheet(), nullptr);
  const QString shown = tab.sheet()->text()->toPlainText();
  // Paragraphs come apart with blank lines and no "**" remains, so the terms text is rendered from
  // Markdown rather than shown raw.
  EXPECT_TRUE(shown.contains("\n\nNo warranty\n\n")) << shown.toStdString();
  EXPECT_FALSE(shown.contains("**"));
  tab.sheet()->close();
  // Opening and closing a sheet must leave the fixture's file as it was.
  EXPECT_TRUE(fileUnchanged());

  // Without the file the sheet says so.
  test::TempDir empty;
  // The tab is already built; the next click reads from this empty folder, so the file is read
  // each time a sheet opens.
  resources_ = empty.path();
  // Runs the deletion of the closed sheet before the second click.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QTest::mouseClick(tab.findChild<QWidget*>("terms"), Qt::LeftButton);
  ASSERT_NE(tab.sheet(), nullptr);
  EXPECT_EQ(tab.sheet()->text()->toPlainText(), "The terms of use are missing from the app.");
  tab.sheet()->close();
}

TEST_F(AboutTabTest, EachDocumentsWindowIsTitledWithItsName) {
  AboutTab tab(dependencies_);
  tab.show();
  for (const auto& [button, title] : {std::pair{"privacy", "Privacy"}, std::pair{"terms", "Terms of Use"},
                                      std::pair{"thirdPartyLicenses", "Third-Party Licenses"}}) {
    QTest::mouseClick(tab.findChild<QWidget*>(button), Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_NE(tab.sheet(), nullptr) << button;
    EXPECT_EQ(tab.sheet()->windowTitle(), title);
    tab.sheet()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

TEST_F(AboutTabTest, TheDescriptionNamesTheModelTheEngineReports) {
  AboutTab tab(dependencies_);
  tab.show();
  auto* description = tab.findChild<QLabel*>("description");
  ASSERT_NE(description, nullptr);
  // No answer yet: the model the app ships with.
  EXPECT_TRUE(description->text().contains("on this computer with GigaAM v3;")) << description->text().toStdString();
  model_->startEngine();
  // The first EngineInfo argument is the model name; the description picks it up only after the
  // scheduler runs the queued update.
  engine_->finishWarmUp(EngineInfo("my-own-rnnt", 120, 30, true, "cpu", 4, "abc", "v5", 1 << 20));
  scheduler_.runPending();
  EXPECT_TRUE(description->text().contains("on this computer with my-own-rnnt;")) << description->text().toStdString();
  EXPECT_FALSE(description->text().contains("GigaAM"));
}

// A model set of the user's with a long name: the sentence naming it is shown whole, above the
// links, inside the settings window.
TEST_F(AboutTabTest, TheDescriptionWithALongModelNameIsShownWhole) {
  SettingsView view(dependencies_, SettingsTab::about);
  view.resize(view.sizeHint());  // as its window does, on a screen tall enough
  view.show();
  model_->startEngine();
  engine_->finishWarmUp(EngineInfo("Synthetic-speech demo RNN-T (Russian, 16 kHz, greedy transducer decoding, fp32 weights) v2",
                                   120, 30, true, "cpu", 4, "abc", "v5", 1 << 20));
  scheduler_.runPending();
  QApplication::processEvents();
  auto* description = view.findChild<QLabel*>("description");
  ASSERT_NE(description, nullptr);
  // A label shorter than heightForWidth at its own width would clip the wrapped sentence.
  EXPECT_GE(description->height(), description->heightForWidth(description->width())) << "the sentence is cut";
  auto* links = view.findChild<QWidget*>("privacy");
  // Bottom edge of the description in view coordinates, which must not pass the top of the privacy
  // link.
  const int bottom = description->mapTo(&view, QPoint(0, description->height())).y();
  EXPECT_LE(bottom, links->mapTo(&view, QPoint()).y());
  EXPECT_TRUE(view.rect().contains(QRect(description->mapTo(&view, QPoint()), description->size())));
}

// A set named in one word longer than the text's column: shortened in its middle, inside the
// window, and whole for the tooltip and assistive technology.
TEST_F(AboutTabTest, AModelNameWithNoBreakStaysInView) {
  SettingsView view(dependencies_, SettingsTab::about);
  view.resize(view.sizeHint());  // as its window does, on a screen tall enough
  view.show();
  // A name with no spaces, padded by repeating "v2" and then trimmed to exactly 112 characters.
  std::string name = "Synthetic_speech_demo_RNN-T_Russian_16kHz_greedy_transducer_decoding_fp32_weights_";
  while (name.size() < 112) name += "v2";
  name.resize(112);
  model_->startEngine();
  engine_->finishWarmUp(EngineInfo(name, 120, 30, true, "cpu", 4, "abc", "v5", 1 << 20));
  scheduler_.runPending();
  QApplication::processEvents();
  auto* description = view.findChild<QLabel*>("description");
  ASSERT_NE(description, nullptr);
  // Every space-separated word fits within the label width, so the unbroken name must have been
  // shortened.
  for (const QString& word : description->text().split(QLatin1Char(' '))) {
    EXPECT_LE(description->fontMetrics().horizontalAdvance(word), description->width()) << word.toStdString();
  }
  EXPECT_TRUE(view.rect().contains(QRect(description->mapTo(&view, QPoint()), description->size())));
  // The full name survives in the accessible name, and the tooltip carries the same text.
  EXPECT_TRUE(description->accessibleName().contains(QString::fromStdString(name)));
  EXPECT_EQ(description->toolTip(), description->accessibleName());
}

TEST_F(AboutTabTest, PrivacySheetRendersInlineMarkdownAndKeepsRawHtmlAsText) {
  // Bold Markdown, raw HTML and a file link, to see which are rendered and which stay plain.
  test::writeText(dir_ / "res/Privacy.md", "Some **strong** words <b>not bold</b>\n\n[elsewhere](file:///etc/passwd)\n");
  resources_ = dir_ / "res";
  AboutTab tab(dependencies_);
  tab.show();
  PrivacySheet* sheet = openPrivacy(tab);
  ASSERT_NE(sheet, nullptr);
  QTextDocument* document = sheet->text()->document();
  // HTML tags appear as literal text rather than markup.
  EXPECT_TRUE(document->toPlainText().contains("<b>not bold</b>"));
  QTextCursor cursor = document->find("strong");
  // The Markdown bold span becomes a bold run in the document.
  EXPECT_GE(cursor.charFormat().fontWeight(), QFont::Bold);
  // The app opens no address: a link in the text is shown, not followed.
  EXPECT_FALSE(sheet->text()->openLinks());
  EXPECT_FALSE(sheet->text()->openExternalLinks());
  // Return closes the sheet, after which sheet() reports none.
  QTest::keyClick(sheet, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(tab.sheet(), nullptr);
}

TEST_F(AboutTabTest, EachDocumentOpensAtItsTop) {
  AboutTab tab(dependencies_);
  tab.show();
  for (const char* button : {"privacy", "terms", "thirdPartyLicenses"}) {
    SCOPED_TRACE(button);
    QTest::mouseClick(tab.findChild<QWidget*>(button), Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_NE(tab.sheet(), nullptr);
    const QScrollBar* bar = tab.sheet()->text()->verticalScrollBar();
    // Each document is longer than its sheet, so a scroll value of zero really means it opened at
    // the top.
    EXPECT_GT(bar->maximum(), 0) << "longer than the sheet";
    EXPECT_EQ(bar->value(), 0);
    tab.sheet()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

TEST_F(AboutTabTest, MissingOrBrokenPrivacyTextFallsBack) {
  // An empty string means no file is written; the second holds a byte that is invalid in UTF-8.
  // Both cases must give the same fallback.
  for (const char* bytes : {"", "not \xff utf-8"}) {
    test::TempDir res;
    if (*bytes) test::writeText(res / "Privacy.md", bytes);
    resources_ = res.path();
    AboutTab tab(dependencies_);
    tab.show();
    PrivacySheet* sheet = openPrivacy(tab);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->text()->toPlainText(), "The privacy statement is missing from the app.");
    // Even the fallback sheet keeps its close button.
    EXPECT_NE(sheet->findChild<QWidget*>("close"), nullptr);
    sheet->close();
  }
}

// With no notices file, the licenses button opens no sheet at all, whereas terms and privacy show
// a fallback sentence.
TEST_F(AboutTabTest, MissingNoticesDoNothing) {
  test::TempDir empty;
  resources_ = empty.path();
  AboutTab tab(dependencies_);
  tab.show();
  QTest::mouseClick(tab.findChild<QWidget*>("thirdPartyLicenses"), Qt::LeftButton);
  EXPECT_EQ(tab.sheet(), nullptr);
}

}  // namespace
}  // namespace quorvel
