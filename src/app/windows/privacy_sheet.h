#pragma once

#include <QDialog>

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

class QTextBrowser;

namespace quorvel {

// A sheet over a window with a shipped text (the privacy statement, the terms of use, or the
// notices of the libraries the app uses) and "Close" (Return). The app has no web site and
// opens no address: a link in the text opens nothing.
class PrivacySheet : public QDialog {
  Q_OBJECT

 public:
  static constexpr qint64 kMaxTextBytes = 1 << 20;

  // inlineMarkdown: emphasis, code and links rendered, block syntax kept as written (the
  // privacy statement); plainText: the file as a text editor shows it (the licence notices).
  enum class Rendering { inlineMarkdown, plainText };

  // The shipped documents, each a file in the app's resources.
  enum class Document { privacy, terms, notices };
  // A file `name`.`ext` shipped with the app, or none.
  using ResourceLocator = std::function<std::optional<std::filesystem::path>(std::string_view name, std::string_view ext)>;

  // Opens `document` over `parent` (window-modal, deleted when closed); the notices, which the
  // app may not ship, open nothing (none) when missing, the others say that they are missing.
  static PrivacySheet* show(Document document, const ResourceLocator& resource, QWidget* parent);

  // `file` none or unreadable, or not UTF-8: `missing` (a key) is shown instead.
  PrivacySheet(const std::optional<std::filesystem::path>& file, Rendering rendering, const char* missing,
               QWidget* parent = nullptr);

  // The shipped text, or none when it is missing, unreadable, too large or not UTF-8.
  static std::optional<QString> readText(const std::optional<std::filesystem::path>& file);

  QTextBrowser* text() const { return text_; }

 protected:
  // Return closes the sheet, as the default button's shortcut.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QTextBrowser* text_;  // owned by the dialog
};

}  // namespace quorvel
