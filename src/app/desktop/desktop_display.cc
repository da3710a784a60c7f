#include "app/desktop/desktop_display.h"

#include <QDBusConnection>

#include "app/desktop/null_desktop_input.h"
#include "app/desktop/x11_desktop_input.h"
#include "platform/desktop/atspi_focus.h"
#include "platform/x11/x11_connection.h"

namespace quorvel {

DesktopDisplay DesktopDisplay::open(const std::string& display) {
  auto connection = X11Connection::open(display);
  if (!connection.isOk()) return {nullptr, connection.status().message()};
  return {std::move(connection).value(), {}};
}

DesktopDisplay::DesktopDisplay(std::unique_ptr<X11Connection> connection, std::string why)
    : connection_(std::move(connection)), why_(std::move(why)) {}

DesktopDisplay::DesktopDisplay(DesktopDisplay&&) noexcept = default;
DesktopDisplay& DesktopDisplay::operator=(DesktopDisplay&&) noexcept = default;
DesktopDisplay::~DesktopDisplay() = default;

std::unique_ptr<DesktopInput> DesktopDisplay::input(std::shared_ptr<const AppIdentity> identity) {
  if (!connection_) return std::make_unique<NullDesktopInput>(why_);
  why_ = "the X connection went to an input made before";
  return std::make_unique<X11DesktopInput>(std::move(connection_), std::move(identity),
                                           AtspiFocus::connect(QDBusConnection::sessionBus()));
}

}  // namespace quorvel
