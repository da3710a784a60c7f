#include "app/desktop/desktop_input.h"

#include <QDBusConnection>

#include "app/desktop/null_desktop_input.h"
#include "app/desktop/x11_desktop_input.h"
#include "platform/desktop/atspi_focus.h"
#include "platform/x11/x11_connection.h"

namespace quorvel {

std::unique_ptr<DesktopInput> DesktopInput::choose(std::shared_ptr<const AppIdentity> identity,
                                                   const std::string& display) {
  auto connection = X11Connection::open(display);
  if (!connection.isOk()) return std::make_unique<NullDesktopInput>(connection.status().message());
  return std::make_unique<X11DesktopInput>(std::move(connection).value(), std::move(identity),
                                           AtspiFocus::connect(QDBusConnection::sessionBus()));
}

bool DesktopInput::xServerAnswers() { return X11Connection::open().isOk(); }

std::vector<PasteboardItem> DesktopInput::read() {
  auto content = clipboard_.read();
  if (!content.isOk() || content->empty()) return {};
  return {PasteboardItem{std::move(content).value()}};
}

void DesktopInput::write(const std::vector<PasteboardItem>& items) {
  clipboard_.write(items.empty() ? ClipboardContent{} : items.front().entries);
}

}  // namespace quorvel
