#include "platform/x11/x11_clipboard.h"

#include <QAbstractNativeEventFilter>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>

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

QClipboard::Mode modeOf(X11Clipboard::Selection selection) {
  return selection == X11Clipboard::Selection::primary ? QClipboard::Selection : QClipboard::Clipboard;
}

}  // namespace

// Sees each event of Qt's own connection before Qt handles it: Qt answers selection requests
// without telling who asked.
class X11Clipboard::Requests final : public QAbstractNativeEventFilter {
 public:
  explicit Requests(X11Clipboard& owner) : owner_(owner) { QCoreApplication::instance()->installNativeEventFilter(this); }
  ~Requests() override {
    if (auto* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
  }
  Requests(const Requests&) = delete;
  Requests& operator=(const Requests&) = delete;

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST)
      owner_.requested(*reinterpret_cast<const xcb_selection_request_event_t*>(event));
    return false;
  }

 private:
  X11Clipboard& owner_;
};

X11Clipboard::X11Clipboard(X11Connection* connection)
    : connection_(connection),
      requests_(connection != nullptr ? std::make_unique<Requests>(*this) : nullptr),
      context_(std::make_unique<QObject>()) {
  QObject::connect(QGuiApplication::clipboard(), &QClipboard::changed, context_.get(), [this](QClipboard::Mode mode) {
    if (mode == QClipboard::Clipboard) ++changes_;
  });
}

X11Clipboard::~X11Clipboard() = default;

std::uint32_t X11Clipboard::clientOf(xcb_window_t window) const {
  // Every resource a client makes carries its base: the bits outside the server's ID mask.
  return window & ~xcb_get_setup(connection_->get())->resource_id_mask;
}

void X11Clipboard::requested(const xcb_selection_request_event_t& request) {
  if (connection_->broken() || request.requestor == XCB_NONE) return;
  const bool clipboard = request.selection == connection_->atom("CLIPBOARD");
  if (!clipboard && request.selection != XCB_ATOM_PRIMARY) return;
  if (!owns(clipboard ? Selection::clipboard : Selection::primary)) return;
  for (const char* bookkeeping : {"TARGETS", "TIMESTAMP", "SAVE_TARGETS"})
    if (request.target == connection_->atom(bookkeeping)) return;
  ++takes_[clientOf(request.requestor)];
}

std::int64_t X11Clipboard::handedOutTo(xcb_window_t window) const {
  if (window == XCB_NONE || connection_ == nullptr || connection_->broken()) return 0;
  const auto it = takes_.find(clientOf(window));
  return it != takes_.end() ? it->second : 0;
}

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
  auto mime = std::make_unique<QMimeData>();
  for (const auto& [type, bytes] : forClassicClients(content)) mime->setData(type, bytes);
  clipboard->setMimeData(mime.release(), modeOf(selection));
}

}  // namespace quorvel
