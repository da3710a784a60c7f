/*
 * Tests X11Clipboard against a separate text field client, whose text is written to a file the
 * tests poll. The tests cover reading another owner's content, writing and pasting ours through
 * XTest, restoring the saved content, giving up ownership with empty content, and timing out on an
 * owner that never answers.
 */
#include "platform/x11/x11_clipboard.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/x11/x11_connection.h"
#include "platform/x11/xtest_keystroke_sink.h"
#include "support/desktop/child_process.h"
#include "support/temp_dir.h"
#include "test_window.h"
#include "x11_test_util.h"

namespace quorvel {
namespace {

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Returns the bytes of the first entry of that type, or empty bytes if the type is absent.
QByteArray dataOf(const ClipboardContent& content, const QString& type) {
  for (const auto& [t, bytes] : content)
    if (t == type) return bytes;
  return {};
}

TEST(X11Clipboard, SavesAnotherClientsContentPastesAndPutsItBack) {
  test::TempDir dir;
  const auto field = dir / "field.txt";
  test::ChildProcess client({QUORVEL_TEXT_FIELD_CLIENT, field.string(), "PRE"});
  // The file appears once the field has focus, so later pastes reach it.
  ASSERT_TRUE(test::waitUntil([&] { return std::filesystem::exists(field); }));
  auto connection = X11Connection::forDisplay();
  X11Clipboard clipboard(connection.get());
  // The client sets "PRE" after it starts, so the test polls until a read sees it.
  ASSERT_TRUE(test::waitUntil([&] {
    auto c = clipboard.read();
    return c.isOk() && dataOf(*c, QStringLiteral("text/plain")) == "PRE";
  }));

  auto saved = clipboard.read();
  ASSERT_TRUE(saved.isOk());
  // TARGETS lists the offered types and is not content. Saving it would offer it back as data when
  // the content is restored.
  for (const auto& [type, bytes] : *saved) EXPECT_NE(type, QStringLiteral("TARGETS"));

  const std::int64_t before = clipboard.changeCount();
  clipboard.write({{QStringLiteral("text/plain"), "dictated "},
                   {QStringLiteral("x-kde-passwordManagerHint"), "secret"}});
  // Ownership changes are not immediate. The test waits for changeCount to pass its value from
  // before the write, and only then pastes.
  ASSERT_TRUE(test::waitUntil([&] { return clipboard.changeCount() > before; }));
  XTestKeystrokeSink sink(*connection);
  ASSERT_TRUE(sink.paste().isOk());
  ASSERT_TRUE(test::waitUntil([&] { return readFile(field) == "dictated "; }));

  clipboard.write(*saved);
  auto restored = clipboard.read();
  ASSERT_TRUE(restored.isOk());
  EXPECT_EQ(dataOf(*restored, QStringLiteral("text/plain")), "PRE");
  // The hint was never in the saved content, so restoring replaces our content instead of merging
  // with it.
  EXPECT_EQ(dataOf(*restored, QStringLiteral("x-kde-passwordManagerHint")), QByteArray());
  // Other clients get the restored value too.
  ASSERT_TRUE(sink.paste().isOk());
  // The field appends each paste: "dictated " followed by "PRE".
  ASSERT_TRUE(test::waitUntil([&] { return readFile(field) == "dictated PRE"; }));
  EXPECT_EQ(readFile(field), "dictated PRE");
}

TEST(X11Clipboard, EmptyContentGivesUpOwnership) {
  auto connection = X11Connection::forDisplay();
  X11Clipboard clipboard(connection.get());
  clipboard.write({{QStringLiteral("text/plain"), "ours"}});
  clipboard.write({});
  auto content = clipboard.read();
  ASSERT_TRUE(content.isOk());
  // With no owner left, read succeeds with empty content. This differs from the silent owner case
  // below, which is an error.
  EXPECT_TRUE(content->empty());
}

TEST(X11Clipboard, AnOwnerThatNeverAnswersIsAnErrorNotAnEmptyClipboard) {
  auto silent = std::move(X11Connection::open()).value();
  test::TestWindow window(*silent);
  // This connection never handles selection requests, so the read below has to give up with
  // deadlineExceeded.
  xcb_set_selection_owner(silent->get(), window.id(), silent->atom("CLIPBOARD"), XCB_CURRENT_TIME);
  ASSERT_TRUE(silent->sync().isOk());
  auto connection = X11Connection::forDisplay();
  X11Clipboard clipboard(connection.get());
  auto content = clipboard.read();
  EXPECT_EQ(content.status().code(), StatusCode::deadlineExceeded);
}

}  // namespace
}  // namespace quorvel
