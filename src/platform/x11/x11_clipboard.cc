#include "platform/x11/x11_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QScopeGuard>

#include <algorithm>

#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_log.h"
#include "platform/x11/xcb_reply.h"

namespace quorvel {

namespace {

bool isSelectionBookkeeping(const QString& type) {
  return type == QLatin1String("TARGETS") || type == QLatin1String("MULTIPLE") ||
         type == QLatin1String("TIMESTAMP") || type == QLatin1String("SAVE_TARGETS");
}

// X's classic string targets (UTF8_STRING, STRING, TEXT), the only ones xterm asks for and the
// only ones Qt 5 counts as text (its editors disable Paste without them), are what Qt offers for
// plain "text/plain" alone.
ClipboardContent forClassicClients(ClipboardContent content) {
  const auto has = [&](QLatin1String type) {
    return std::find_if(content.begin(), content.end(), [&](const auto& entry) { return entry.first == type; });
  };
  if (has(QLatin1String("text/plain")) != content.end()) return content;
  if (auto utf8 = has(QLatin1String("text/plain;charset=utf-8")); utf8 != content.end())
    content.emplace_back(QStringLiteral("text/plain"), utf8->second);
  return content;
}

// Qt hands an offer's data to a client that asks for it through `retrieveData`.
class CountedOffer final : public QMimeData {
 public:
  explicit CountedOffer(std::shared_ptr<X11Clipboard::Tally> tally) : tally_(std::move(tally)) {}

 protected:
  QVariant retrieveData(const QString& type, QMetaType preferred) const override {
    if (!tally_->ownRead) ++tally_->handedOut;
    return QMimeData::retrieveData(type, preferred);
  }

 private:
  std::shared_ptr<X11Clipboard::Tally> tally_;
};

QClipboard::Mode modeOf(X11Clipboard::Selection selection) {
  return selection == X11Clipboard::Selection::primary ? QClipboard::Selection : QClipboard::Clipboard;
}

}  // namespace

X11Clipboard::X11Clipboard(X11Connection* connection) : connection_(connection), context_(std::make_unique<QObject>()) {
  QObject::connect(QGuiApplication::clipboard(), &QClipboard::changed, context_.get(), [this](QClipboard::Mode mode) {
    if (mode == QClipboard::Clipboard) ++changes_;
  });
}

X11Clipboard::~X11Clipboard() = default;

bool X11Clipboard::owns(Selection selection) const {
  QClipboard* clipboard = QGuiApplication::clipboard();
  return selection == Selection::primary ? clipboard->ownsSelection() : clipboard->ownsClipboard();
}

bool X11Clipboard::hasForeignOwner(Selection selection) {
  if (connection_ == nullptr || !connection_->restore().isOk()) return false;
  xcb_connection_t* c = connection_->get();
  const xcb_atom_t atom = selection == Selection::primary ? static_cast<xcb_atom_t>(XCB_ATOM_PRIMARY) : connection_->atom("CLIPBOARD");
  auto owner = xcbReply(c, xcb_get_selection_owner_reply, xcb_get_selection_owner(c, atom));
  return owner && owner->owner != XCB_NONE && !owns(selection);
}

Result<ClipboardContent> X11Clipboard::read(Selection selection) {
  ClipboardContent content;
  tally_->ownRead = true;
  const auto done = qScopeGuard([this] { tally_->ownRead = false; });
  const QMimeData* data = QGuiApplication::clipboard()->mimeData(modeOf(selection));
  const QStringList formats = data ? data->formats() : QStringList();
  for (const QString& type : formats) {
    if (isSelectionBookkeeping(type)) continue;
    QByteArray bytes = data->data(type);
    if (!bytes.isNull()) content.emplace_back(type, std::move(bytes));
  }
  if (content.empty() && hasForeignOwner(selection)) {
    x11Logger().error("the clipboard owner did not answer; its content could not be saved");
    return Status(StatusCode::deadlineExceeded, "the clipboard owner did not answer");
  }
  return content;
}

void X11Clipboard::write(const ClipboardContent& content, Selection selection) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (content.empty()) {
    clipboard->clear(modeOf(selection));
    return;
  }
  auto mime = std::make_unique<CountedOffer>(tally_);
  for (const auto& [type, bytes] : forClassicClients(content)) mime->setData(type, bytes);
  clipboard->setMimeData(mime.release(), modeOf(selection));
}

}  // namespace quorvel
