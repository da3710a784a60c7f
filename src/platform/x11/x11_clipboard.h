#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/base/result.h"

namespace quorvel {

class X11Connection;

// A selection's content: its (MIME type, data) pairs in the owner's order. X has one item per
// selection.
using ClipboardContent = std::vector<std::pair<QString, QByteArray>>;

// The clipboard through QClipboard (Qt owns the selection and answers other clients), with the
// shared connection to tell an owner that does not answer from an empty clipboard.
// GUI thread only; `changeCount` moves on only while the event loop runs.
class X11Clipboard {
 public:
  // CLIPBOARD, or PRIMARY (the last selected text, which xterm pastes).
  enum class Selection { clipboard, primary };

  // `connection` (on the display Qt uses) must outlive the object; null when Qt's clipboard is
  // not on X, so no owner is asked about.
  explicit X11Clipboard(X11Connection* connection);
  ~X11Clipboard();
  X11Clipboard(const X11Clipboard&) = delete;
  X11Clipboard& operator=(const X11Clipboard&) = delete;

  // Every type with data (X's own TARGETS, MULTIPLE, TIMESTAMP and SAVE_TARGETS left out).
  // Empty when nobody owns the clipboard; deadlineExceeded when an owner exists but did not
  // answer (Qt waits for each answer up to its own limit).
  Result<ClipboardContent> read(Selection selection = Selection::clipboard);
  // Takes the selection with `content`, UTF-8 text offered under X's classic string targets
  // too; empty content gives up ownership instead.
  void write(const ClipboardContent& content, Selection selection = Selection::clipboard);
  // Whether the selection is ours (written here and not taken since).
  bool owns(Selection selection) const;
  // Counts every change of the clipboard (CLIPBOARD only), ours and other clients'.
  std::int64_t changeCount() const { return changes_; }
  // Counts every time another client took data of what was written here (either selection).
  std::int64_t handedOut() const { return tally_->handedOut; }

  // What the offers written here count, shared with them (Qt keeps an offer until replaced).
  struct Tally {
    std::int64_t handedOut = 0;
    bool ownRead = false;  // our own `read` of an offer of ours is no hand-out
  };

 private:
  bool hasForeignOwner(Selection selection);

  X11Connection* connection_;
  std::int64_t changes_ = 0;
  std::shared_ptr<Tally> tally_ = std::make_shared<Tally>();
  std::unique_ptr<QObject> context_;  // scopes the change subscription
};

}  // namespace quorvel
