/*
 * Opens the app's X connection through X11Connection and holds it, or the open failure's message,
 * until take() hands the pointer out. After that the stored reason says the connection went to
 * parts built earlier.
 */
#include "app/desktop/desktop_display.h"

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

std::unique_ptr<X11Connection> DesktopDisplay::take() {
  // Only a take that still finds a connection rewrites the reason, so a display that never
  // answered keeps its open error.
  if (connection_) why_ = "the X connection went to the desktop's parts made before";
  return std::move(connection_);
}

}  // namespace quorvel
