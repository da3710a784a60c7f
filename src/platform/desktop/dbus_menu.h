#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QDBusConnection;

namespace quorvel {

// A menu served as com.canonical.dbusmenu (version 3), for panels that draw a status item's
// menu themselves. Every method and property answers, a bad id or property name with an
// InvalidArgs error. Each new set of rows is compared with the last: the same shape keeps
// every id and announces the changed properties (ItemsPropertiesUpdated); another shape gets
// fresh ids and a new layout revision (LayoutUpdated). Ids are never reused, so an event for a
// row that is gone finds nothing instead of another row. A click runs its row's action on a
// later turn, after the reply. GUI thread only.
class DbusMenu {
 public:
  struct Item {
    enum class Kind { standard, separator };
    enum class Toggle { none, checkmark, radio };

    Kind kind = Kind::standard;
    // dbusmenu's syntax: '_' marks the access key, "__" shows one '_'.
    std::string label = {};
    bool enabled = true;
    Toggle toggle = Toggle::none;
    bool checked = false;
    std::string iconPng = {};  // PNG bytes; empty: no icon
    // Modifier names ("Control", "Alt", "Shift", "Super"), then the key.
    std::vector<std::string> shortcut = {};
    // The row's action on "clicked".
    std::function<void()> activate = {};
    // Non-empty: the row opens a submenu.
    std::vector<Item> children = {};
  };

  // Exports the menu at `path`; exported() says whether the bus took it.
  DbusMenu(const QDBusConnection& bus, const std::string& path);
  ~DbusMenu();
  DbusMenu(const DbusMenu&) = delete;
  DbusMenu& operator=(const DbusMenu&) = delete;

  bool exported() const;
  const std::string& path() const;
  // The rows under the root; true when anything a host shows changed.
  bool setItems(std::vector<Item> items);
  // Runs when a host is about to show the menu or a submenu (AboutToShow, AboutToShowGroup,
  // the "opened" event), before the answer: rows it sets are in the answer.
  void setAboutToShow(std::function<void()> handler);
  // Runs when a host says it opened the menu itself (the root's "opened" event) and when it
  // says it closed it ("closed"): true while it shows it.
  void setOnShown(std::function<void(bool shown)> handler);
  std::uint32_t revision() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvel
