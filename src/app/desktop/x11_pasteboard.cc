/*
 * Keeps CLIPBOARD as one item over an X11Clipboard and can lend what was last written to PRIMARY,
 * keeping PRIMARY's earlier content in primary_ so returnPrimary can put it back. The loan ends on
 * the next write, when another client takes CLIPBOARD, or on destruction.
 */
#include "app/desktop/x11_pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>

#include <utility>

#include "app/desktop/x11_session.h"

namespace quorvel {

X11Pasteboard::X11Pasteboard(X11Session* session)
    : session_(session),
      clipboard_(session != nullptr ? &session->connection() : nullptr),
      context_(std::make_unique<QObject>()) {
  QObject::connect(QGuiApplication::clipboard(), &QClipboard::changed, context_.get(), [this](QClipboard::Mode mode) {
    // Another client now owns CLIPBOARD while PRIMARY is lent, so the loan ends.
    if (mode == QClipboard::Clipboard && primary_ && !clipboard_.owns(X11Clipboard::Selection::clipboard))
      returnPrimary();
  });
}

X11Pasteboard::~X11Pasteboard() { returnPrimary(); }

std::vector<PasteboardItem> X11Pasteboard::read() {
  auto content = clipboard_.read();
  if (!content.isOk() || content->empty()) return {};
  return {PasteboardItem{std::move(content).value()}};
}

void X11Pasteboard::write(const std::vector<PasteboardItem>& items) {
  returnPrimary();
  written_ = items.empty() ? ClipboardContent{} : items.front().entries;
  if (session_ != nullptr) {
    const auto focus = session_->focus().focus();
    // The focused window at this write, 0 when none or unreadable, is what handedOut counts reads
    // by.
    offerFor_ = focus.isOk() && focus.value() ? focus.value()->focus : 0;
  }
  clipboard_.write(written_);
}

void X11Pasteboard::lendToPrimary() {
  if (!primary_) {
    auto before = clipboard_.read(X11Clipboard::Selection::primary);
    primary_ = before.isOk() ? std::move(before).value() : ClipboardContent{};
  }
  clipboard_.write(written_, X11Clipboard::Selection::primary);
}

void X11Pasteboard::returnPrimary() {
  if (!primary_) return;
  const ClipboardContent before = std::exchange(*primary_, {});
  primary_.reset();
  // Someone selected something after the loan, so PRIMARY stays theirs.
  if (!clipboard_.owns(X11Clipboard::Selection::primary)) return;
  // Secret content is not written back; PRIMARY is cleared instead.
  clipboard_.write(PasteboardItem{before}.secret() ? ClipboardContent{} : before, X11Clipboard::Selection::primary);
}

}  // namespace quorvel
