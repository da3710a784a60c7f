#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <xcb/xcb.h>

#include <cstdint>
#include <map>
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
  // Counts every time the X client that made `window` asked for data of what was written here
  // (either selection), as the requests name their requestor; no other client's count (a
  // clipboard manager reading every offer). Zero for no window.
  std::int64_t handedOutTo(xcb_window_t window) const;

 private:
  class Requests;
  bool hasForeignOwner(Selection selection);
  // A client asks Qt, which answers it, for a selection: counted when it is ours and the
  // request is for data.
  void requested(const xcb_selection_request_event_t& request);
  std::uint32_t clientOf(xcb_window_t window) const;

  X11Connection* connection_;
  std::int64_t changes_ = 0;
  std::map<std::uint32_t, std::int64_t> takes_;  // per client (its resource ID base)
  std::unique_ptr<Requests> requests_;
  std::unique_ptr<QObject> context_;  // scopes the change subscription
};

}  // namespace quorvel
