/*
 * Tests appIcon's order of sources: the icon theme's icon for an app id comes first, a bundled SVG
 * path second, and a null icon results when neither yields a picture. Each test points Qt's
 * process-wide icon theme at its own temporary directory and puts the old settings back
 * afterwards. Every icon is a solid square written as SVG in one colour, so reading the centre
 * pixel of a render shows which source was used.
 */
#include "app/shell/app_icon.h"

#include <gtest/gtest.h>

#include <QImage>

#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace quorvel {
namespace {

// Creates the parent directories first, then writes a 64 × 64 SVG square filled with the given
// colour.
void writeSquare(const std::filesystem::path& file, const char* fill) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\"><rect width=\"64\" "
                         "height=\"64\" fill=\""
                      << fill << "\"/></svg>\n";
}

// Renders at 32 × 32 and reads pixel (16, 16), the centre, which for a solid square is its fill
// colour whatever the scaling.
QColor middle(const QIcon& icon) { return icon.pixmap(32, 32).toImage().pixelColor(16, 16); }

// The icon theme's paths and name, as the desktop sets them, for one test.
class AppIconTest : public ::testing::Test {
 protected:
  // The theme search paths and name are global to the process, so they are saved here and restored
  // in the destructor rather than left for other tests.
  AppIconTest() : paths_(QIcon::themeSearchPaths()), theme_(QIcon::themeName()) {
    QIcon::setThemeSearchPaths({QString::fromStdString((dir_ / "icons").string())});
    QIcon::setThemeName(QStringLiteral("hicolor"));
  }
  ~AppIconTest() override {
    QIcon::setThemeSearchPaths(paths_);
    QIcon::setThemeName(theme_);
  }

  test::TempDir dir_;
  QStringList paths_;
  QString theme_;
};

TEST_F(AppIconTest, TheInstalledThemeIconComesFirstThenTheBundlesOwn) {
  std::filesystem::create_directories(dir_ / "icons/hicolor");
  // A single scalable apps directory that accepts sizes from 8 to 512, so the 64 px SVG also
  // serves the 32 px request.
  std::ofstream(dir_ / "icons/hicolor/index.theme")
      << "[Icon Theme]\nName=Hicolor\nDirectories=scalable/apps\n\n[scalable/apps]\nSize=64\nMinSize=8\nMaxSize=512\n"
         "Type=Scalable\n";
  writeSquare(dir_ / "icons/hicolor/scalable/apps/org.example.Quorvel.svg", "#0000ff");
  const auto bundled = dir_ / "bundle/AppIcon.svg";
  writeSquare(bundled, "#00ff00");
  // Blue comes from the theme, so the theme wins even though the bundled file exists.
  EXPECT_EQ(middle(appIcon("org.example.Quorvel", bundled)), QColor(0, 0, 255));
  // Not installed (run from the build): the bundle's.
  EXPECT_EQ(middle(appIcon("org.example.NotInstalled", bundled)), QColor(0, 255, 0));
}

TEST_F(AppIconTest, NeitherAnInstalledNorAReadableBundledIconGivesNone) {
  // Null for no bundled path, for a path that does not exist and for a file that is not a readable
  // picture.
  EXPECT_TRUE(appIcon("org.example.Absent", std::nullopt).isNull());
  EXPECT_TRUE(appIcon("org.example.Absent", dir_ / "missing.svg").isNull());
  std::ofstream(dir_ / "broken.svg") << "not a picture";
  EXPECT_TRUE(appIcon("org.example.Absent", dir_ / "broken.svg").isNull());
}

}  // namespace
}  // namespace quorvel
