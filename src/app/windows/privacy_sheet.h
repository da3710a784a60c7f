#pragma once

#include <QDialog>

#include <filesystem>
#include <optional>

class QTextBrowser;

namespace quorvel {

class UrlOpener;

// A sheet over the settings window with a shipped Markdown text (the privacy statement, or the
// notices of the libraries the app uses), a footer line and "Close" (Return). Links, in the text
// or the footer, go to the opener, which opens only the product's own pages.
class PrivacySheet : public QDialog {
  Q_OBJECT

 public:
  static constexpr qint64 kMaxTextBytes = 1 << 20;

  // inlineMarkdown: emphasis, code and links rendered, block syntax kept as written (the
  // privacy statement); plainText: the file as a text editor shows it (the licence notices).
  enum class Rendering { inlineMarkdown, plainText };

  // `file` none or unreadable, or not UTF-8: `missing` (a key) is shown instead. `footerLink`,
  // when given, is the address the footer's words "The full privacy policy is on the website"
  // link to.
  PrivacySheet(const std::optional<std::filesystem::path>& file, Rendering rendering, const char* missing,
               std::optional<std::string> footerLink, UrlOpener* urls, QWidget* parent = nullptr);

  // The shipped text, or none when it is missing, unreadable, too large or not UTF-8.
  static std::optional<QString> readText(const std::optional<std::filesystem::path>& file);

  QTextBrowser* text() const { return text_; }

 protected:
  // Return closes the sheet, as the default button's shortcut.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QTextBrowser* text_;  // owned by the dialog
  UrlOpener* urls_;     // not owned
};

}  // namespace quorvel
