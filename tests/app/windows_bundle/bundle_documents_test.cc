/*
 * Checks the built app bundle's documents and linked libraries. The About tab opens the privacy
 * statement, the terms and the third-party notices from the bundle's resources, and each must be
 * rendered as expected. Each shared library that the app and engine programs need, as readelf
 * lists them, must be named in the notices. The fixture routes the About tab's resource lookups to
 * the real bundle, so the lookup path the app uses is the one tested.
 */
#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>

#include <filesystem>
#include <string>

#include "app/windows/about_tab.h"
#include "app/windows/support_report.h"
#include "platform/bundle/bundle.h"
#include "settings_fixture.h"

namespace quorvel {
namespace {

// The bundle folders come from compile-time definitions, so the test reads the bundles the build
// just produced.
const std::filesystem::path kApp = QUORVEL_APP_BUNDLE_DIR;
const std::filesystem::path kEngine = QUORVEL_ENGINE_BUNDLE_DIR;

// The About tab over the built bundle's resources, looked up as the app looks them up.
class BundleDocumentsTest : public test::SettingsFixture {
 protected:
  void SetUp() override {
    start();
    // Replaces the fixture's resource lookup with the bundle's, so the sheets read the documents
    // the bundle ships.
    dependencies_.resource = [this](std::string_view name, std::string_view ext) { return bundle_.resource(name, ext); };
  }
  PrivacySheet* openSheet(AboutTab& tab, const char* button) {
    // Clicks the About tab's button with this object name and processes events, so the sheet
    // exists before tab.sheet() is read.
    QTest::mouseClick(tab.findChild<QWidget*>(button), Qt::LeftButton);
    QApplication::processEvents();
    return tab.sheet();
  }
  const Bundle bundle_ = Bundle::at(kApp);
};

TEST_F(BundleDocumentsTest, TheAboutTabShowsThePrivacyStatementTheTermsAndTheNoticesTheBundleShips) {
  const auto privacy = bundle_.resource("Privacy", "md");
  const auto terms = bundle_.resource("Terms", "md");
  const auto notices = bundle_.resource("THIRD_PARTY_NOTICES", "md");
  ASSERT_TRUE(privacy.has_value());
  ASSERT_TRUE(terms.has_value());
  ASSERT_TRUE(notices.has_value());

  AboutTab tab(dependencies_);
  tab.show();
  PrivacySheet* sheet = openSheet(tab, "privacy");
  ASSERT_NE(sheet, nullptr);
  QTextDocument* document = sheet->text()->document();
  const QString shown = document->toPlainText();
  // The text shown when the document is missing must not appear, which proves the file was found.
  EXPECT_NE(shown, "The privacy statement is missing from the app.");
  // Inline syntax rendered, block syntax and blank lines as written.
  EXPECT_TRUE(shown.contains("\n\nWhen Quorvel listens\n\n")) << shown.toStdString();
  EXPECT_GE(document->find("When Quorvel listens").charFormat().fontWeight(), QFont::Bold);
  EXPECT_TRUE(shown.contains("\n- Your settings, in $XDG_CONFIG_HOME/quorvel/config.json")) << shown.toStdString();
  EXPECT_TRUE(document->find("config.json").charFormat().fontFixedPitch());
  // The log command is the one Diagnostics shows and copies.
  EXPECT_TRUE(shown.contains(QString::fromStdString(SupportReport::logCommand()))) << shown.toStdString();
  // Markdown is rendered rather than shown raw: headings are bold, code is fixed pitch, and no
  // "**" markers remain.
  EXPECT_FALSE(shown.contains("**"));
  sheet->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // Once the closed sheet has been deleted, the tab no longer points to it, so the next open makes
  // a new sheet.
  ASSERT_EQ(tab.sheet(), nullptr);

  sheet = openSheet(tab, "terms");
  ASSERT_NE(sheet, nullptr);
  const QString termsShown = sheet->text()->document()->toPlainText();
  EXPECT_NE(termsShown, "The terms of use are missing from the app.");
  EXPECT_TRUE(termsShown.contains("\n\nNo warranty\n\n")) << termsShown.toStdString();
  EXPECT_GE(sheet->text()->document()->find("No warranty").charFormat().fontWeight(), QFont::Bold);
  EXPECT_FALSE(termsShown.contains("http")) << "the app has no web site";
  sheet->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(tab.sheet(), nullptr);

  sheet = openSheet(tab, "thirdPartyLicenses");
  ASSERT_NE(sheet, nullptr);
  const auto expected = PrivacySheet::readText(notices);
  ASSERT_TRUE(expected.has_value());
  // The notices sheet shows exactly the text readText loads from the same resource.
  EXPECT_EQ(sheet->text()->toPlainText(), *expected);
  EXPECT_TRUE(expected->contains("GNU LESSER GENERAL PUBLIC LICENSE"));
  sheet->close();
}

// The shared libraries `program` names, as the dynamic linker reads them.
QStringList needed(const std::filesystem::path& program) {
  QProcess readelf;
  // `readelf -d` prints the dynamic section, where each NEEDED entry names one shared library.
  readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), QString::fromStdString(program.string())});
  // The wait is limited to 60 seconds. Any output is still parsed if the wait times out.
  EXPECT_TRUE(readelf.waitForFinished(60'000));
  QStringList names;
  // Captures the library name inside the brackets of each "(NEEDED) Shared library: [name]" line.
  static const QRegularExpression entry(QStringLiteral(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])"));
  for (const auto& match : entry.globalMatch(QString::fromUtf8(readelf.readAllStandardOutput()))) names << match.captured(1);
  return names;
}

TEST(BundleNoticesTest, NameEveryLibraryTheAppAndTheEngineLink) {
  const auto notices = PrivacySheet::readText(Bundle::at(kApp).resource("THIRD_PARTY_NOTICES", "md"));
  ASSERT_TRUE(notices.has_value());
  for (const auto& program : {kApp / "Contents/MacOS/Quorvel", kEngine / "Contents/MacOS/QuorvelEngine"}) {
    const QStringList libraries = needed(program);
    EXPECT_FALSE(libraries.isEmpty()) << program;
    for (const QString& library : libraries) {
      // The sanitizers' runtimes come with a test build only.
      if (library.startsWith("libasan") || library.startsWith("libubsan") || library.startsWith("libtsan")) continue;
      EXPECT_TRUE(notices->contains(library)) << program << " links " << library.toStdString() << ", not in the notices";
    }
  }
  // The engine bundle must carry this ONNX Runtime file in its Frameworks folder, and the notices
  // must name it.
  EXPECT_TRUE(std::filesystem::exists(kEngine / "Contents/Frameworks/libonnxruntime.so.1"));
  EXPECT_TRUE(notices->contains("libonnxruntime.so.1"));
}

}  // namespace
}  // namespace quorvel
