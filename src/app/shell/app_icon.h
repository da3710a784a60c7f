#pragma once

#include <QIcon>

#include <filesystem>
#include <optional>
#include <string>

namespace quorvel {

// The app's icon as the desktop shows it: the icon theme's `name` (the one the installed desktop
// entry names), else the bundle's own `bundled` picture; null when neither loads.
QIcon appIcon(const std::string& name, const std::optional<std::filesystem::path>& bundled);

}  // namespace quorvel
