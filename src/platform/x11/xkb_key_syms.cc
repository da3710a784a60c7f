#include "platform/x11/xkb_key_syms.h"

// The header names a field `explicit`, a keyword in C++.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <cstring>
#include <string>

#include "platform/x11/x11_connection.h"
#include "platform/x11/xcb_reply.h"

namespace quorvel {

namespace {

constexpr std::uint8_t kAlphabeticType = 2;  // XKB's canonical ALPHABETIC key type

struct ReadKeys {
  xcb_keycode_t minKeycode = 0;
  xcb_keycode_t maxKeycode = 0;
  std::map<xcb_keycode_t, XkbKeySyms::Entry> entries;
};

Result<ReadKeys> readKeys(X11Connection& connection, xcb_keycode_t first, xcb_keycode_t last) {
  xcb_connection_t* c = connection.get();
  const auto count = static_cast<std::uint8_t>(last - first + 1);
  XcbError error;
  auto reply = xcbReply(c, xcb_xkb_get_map_reply,
                        xcb_xkb_get_map(c, XCB_XKB_ID_USE_CORE_KBD, 0, XCB_XKB_MAP_PART_KEY_SYMS, 0, 0, first, count,
                                        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
                        &error);
  if (!reply) return error ? Status(StatusCode::internal, "the X server refused to read the XKB keymap")
                           : X11Connection::lostStatus();
  if (reply->firstKeySym != first || reply->nKeySyms != count)
    return Status(StatusCode::internal, "the X server read other keys of the XKB keymap than asked");
  xcb_xkb_get_map_map_t map;
  xcb_xkb_get_map_map_unpack(xcb_xkb_get_map_map(reply.get()), reply->nTypes, reply->nKeySyms, reply->nKeyActions,
                             reply->totalActions, reply->totalKeyBehaviors, reply->virtualMods,
                             reply->totalKeyExplicit, reply->totalModMapKeys, reply->totalVModMapKeys,
                             reply->present, &map);
  ReadKeys out{reply->minKeyCode, reply->maxKeyCode, {}};
  auto it = xcb_xkb_get_map_map_syms_rtrn_iterator(reply.get(), &map);
  for (std::uint8_t i = 0; i < count && it.rem > 0; ++i, xcb_xkb_key_sym_map_next(&it)) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(it.data);
    out.entries.emplace(static_cast<xcb_keycode_t>(first + i),
                        XkbKeySyms::Entry(bytes, bytes + xcb_xkb_key_sym_map_sizeof(it.data)));
  }
  if (out.entries.size() != count) return Status(StatusCode::internal, "the XKB keymap reply was short");
  return out;
}

}  // namespace

Result<std::map<xcb_keycode_t, XkbKeySyms::Entry>> XkbKeySyms::read(X11Connection& connection, xcb_keycode_t first,
                                                                   xcb_keycode_t last) {
  auto keys = readKeys(connection, first, last);
  if (!keys.isOk()) return keys.status();
  return std::move(keys->entries);
}

XkbKeySyms::Entry XkbKeySyms::twoLetters(std::uint32_t first, std::uint32_t second) {
  const xcb_xkb_key_sym_map_t head{{kAlphabeticType, kAlphabeticType, kAlphabeticType, kAlphabeticType}, 1, 2, 2};
  const std::uint32_t syms[2] = {first, second};
  Entry entry(sizeof head + sizeof syms);
  std::memcpy(entry.data(), &head, sizeof head);
  std::memcpy(entry.data() + sizeof head, syms, sizeof syms);
  return entry;
}

bool XkbKeySyms::wellFormed(const Entry& entry) {
  constexpr std::size_t kMaxGroups = 4;
  xcb_xkb_key_sym_map_t head;
  if (entry.size() < sizeof head) return false;
  std::memcpy(&head, entry.data(), sizeof head);
  const std::size_t groups = head.groupInfo & 0x0f;
  return groups <= kMaxGroups && head.nSyms == groups * head.width &&
         entry.size() == sizeof head + std::size_t{head.nSyms} * sizeof(std::uint32_t);
}

bool XkbKeySyms::typesNothing(const Entry& entry) {
  if (!wellFormed(entry)) return false;
  for (std::size_t at = sizeof(xcb_xkb_key_sym_map_t); at < entry.size(); at += sizeof(std::uint32_t)) {
    std::uint32_t sym;
    std::memcpy(&sym, entry.data() + at, sizeof sym);
    if (sym != XCB_NO_SYMBOL) return false;
  }
  return true;
}

Result<std::map<xcb_keycode_t, XkbKeySyms::Entry>> XkbKeySyms::write(X11Connection& connection,
                                                                    const std::map<xcb_keycode_t, Entry>& keys) {
  std::map<xcb_keycode_t, Entry> before;
  if (keys.empty()) return before;
  for (const auto& [kc, entry] : keys)
    if (!wellFormed(entry)) return Status(StatusCode::invalidArgument, "an XKB key entry is not well formed");
  const xcb_keycode_t first = keys.begin()->first;
  const xcb_keycode_t last = keys.rbegin()->first;
  auto current = readKeys(connection, first, last);
  if (!current.isOk()) return current.status();
  Entry body;
  std::uint16_t totalSyms = 0;
  for (auto& [kc, old] : current->entries) {
    const auto given = keys.find(kc);
    const Entry& entry = given != keys.end() ? given->second : old;
    xcb_xkb_key_sym_map_t head;
    std::memcpy(&head, entry.data(), sizeof head);
    totalSyms = static_cast<std::uint16_t>(totalSyms + head.nSyms);
    body.insert(body.end(), entry.begin(), entry.end());
    if (given != keys.end()) before.emplace(kc, std::move(old));
  }
  xcb_connection_t* c = connection.get();
  XcbError error{xcb_request_check(
      c, xcb_xkb_set_map_checked(c, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_MAP_PART_KEY_SYMS, 0, current->minKeycode,
                                 current->maxKeycode, 0, 0, first, static_cast<std::uint8_t>(last - first + 1),
                                 totalSyms, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, body.data()))};
  if (connection.broken()) return X11Connection::lostStatus();
  if (error)
    return Status(StatusCode::internal,
                  "the X server refused the XKB keymap change (error " + std::to_string(error->error_code) + ")");
  return before;
}

}  // namespace quorvel
