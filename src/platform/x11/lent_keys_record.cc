/*
 * Records which keymap entries this instance has lent, and gives back those that instances no
 * longer running left lent. lent and returned update `keys_` and then publish. On first need,
 * publish creates an input-only owner window that carries the bare-name property as a mark. It
 * then writes the encoded keys to a root property named after that window's id. reclaim lists the
 * root's properties and skips its own record and any whose owner still carries the mark. For each
 * remaining record it rewrites the keys still lent and deletes the record. follow clears all state
 * when the connection's generation changes.
 */
#include "platform/x11/lent_keys_record.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_log.h"
#include "platform/x11/xcb_reply.h"

namespace quorvel {

namespace {

// The owner's window carries the bare name; each record on the root, the name and the owner.
constexpr std::string_view kRecordPrefix = "_QUORVEL_LENT_KEYS";
// A record starts with these bytes and the writer's user id.
constexpr std::array<std::uint8_t, 4> kMagic = {'Q', 'L', 'K', 1};

// The length goes first as two little-endian bytes; for example, an entry of 300 bytes writes 0x2c
// then 0x01.
void putEntry(std::vector<std::uint8_t>& out, const XkbKeySyms::Entry& entry) {
  out.push_back(static_cast<std::uint8_t>(entry.size() & 0xff));
  out.push_back(static_cast<std::uint8_t>(entry.size() >> 8));
  out.insert(out.end(), entry.begin(), entry.end());
}

// Whether `entry` is what typing lends: one letter alone, one with Shift.
bool lendable(const XkbKeySyms::Entry& entry) {
  // Only an entry exactly as long as a two-letter entry can pass. Its last eight bytes are read
  // back as two keysyms, and the whole entry must equal what twoLetters builds from them, so every
  // other byte must match too.
  if (entry.size() != XkbKeySyms::twoLetters(0, 0).size()) return false;
  std::uint32_t syms[2];
  std::memcpy(syms, entry.data() + entry.size() - sizeof syms, sizeof syms);
  return entry == XkbKeySyms::twoLetters(syms[0], syms[1]);
}

}  // namespace

// Per key: its keycode, then its original entry and the lent one, each with a 16-bit length.
std::vector<std::uint8_t> LentKeysRecord::encode(const Keys& keys, std::uint32_t uid) {
  // The header is eight bytes: the four magic bytes, then the uid little-endian. For example, uid
  // 1000 writes e8 03 00 00.
  std::vector<std::uint8_t> out(kMagic.begin(), kMagic.end());
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(uid >> shift));
  // The map iterates in ascending keycode order, and decode relies on that order.
  for (const auto& [kc, entries] : keys) {
    out.push_back(kc);
    putEntry(out, entries.first);
    putEntry(out, entries.second);
  }
  return out;
}

std::optional<LentKeysRecord::Keys> LentKeysRecord::decode(const std::uint8_t* data, std::size_t size,
                                                           std::uint32_t uid, xcb_keycode_t minKeycode,
                                                           xcb_keycode_t maxKeycode) {
  constexpr std::size_t kHead = kMagic.size() + 4;
  // `kHead` is 8. A shorter buffer, or one with different leading bytes, is not a record.
  if (size < kHead || !std::equal(kMagic.begin(), kMagic.end(), data)) return std::nullopt;
  std::uint32_t writer = 0;
  for (std::size_t i = 0; i < 4; ++i) writer |= std::uint32_t{data[kMagic.size() + i]} << (8 * i);
  // A record carrying any other user id is rejected whole.
  if (writer != uid) return std::nullopt;
  Keys keys;
  std::size_t at = kHead;
  auto entry = [&]() -> std::optional<XkbKeySyms::Entry> {
    // The subtraction cannot underflow, because `at` never passes `size`, and comparing lengths
    // this way avoids overflowing `at + 2`.
    if (size - at < 2) return std::nullopt;
    const std::size_t length = data[at] | (std::size_t{data[at + 1]} << 8);
    at += 2;
    if (size - at < length) return std::nullopt;
    XkbKeySyms::Entry out(data + at, data + at + length);
    at += length;
    return out;
  };
  while (at < size) {
    const xcb_keycode_t kc = data[at++];
    auto original = entry();
    // The lent entry is read only after the original was read, so a truncated original fails the
    // whole key.
    auto lent = original ? entry() : std::nullopt;
    // In rising order, as written: each keycode once.
    if (!lent || kc < minKeycode || kc > maxKeycode || (!keys.empty() && kc <= keys.rbegin()->first))
      return std::nullopt;
    // Only keys whose original types nothing and whose lent entry has the shape this code lends
    // are accepted.
    if (!XkbKeySyms::typesNothing(*original) || !lendable(*lent)) return std::nullopt;
    keys.emplace(kc, std::make_pair(std::move(*original), std::move(*lent)));
  }
  return keys;
}

LentKeysRecord::LentKeysRecord(X11Connection& connection) : connection_(connection) {}

LentKeysRecord::~LentKeysRecord() {
  // The window is destroyed only on the server stream it was created on and while the connection
  // works, since an id from an earlier stream names nothing there. Its mark goes with it, so a
  // later reclaim treats a record still under this id as an orphan.
  if (owner_ != XCB_NONE && generation_ == connection_.generation() && !connection_.broken())
    xcb_destroy_window(connection_.get(), owner_);
}

xcb_atom_t LentKeysRecord::recordAtom(xcb_window_t owner) {
  // The owner id is appended in decimal, for example "_QUORVEL_LENT_KEYS_27262977". reclaim parses
  // it back with base 10.
  return connection_.atom(std::string(kRecordPrefix) + "_" + std::to_string(owner));
}

void LentKeysRecord::follow() {
  // After a reconnect, the owner window and everything recorded belong to the old server.
  if (generation_ == connection_.generation()) return;
  // A new server: the old one's keymap went with it.
  generation_ = connection_.generation();
  owner_ = XCB_NONE;
  keys_.clear();
}

void LentKeysRecord::lent(const std::map<xcb_keycode_t, XkbKeySyms::Entry>& rows,
                          const std::map<xcb_keycode_t, XkbKeySyms::Entry>& originals) {
  follow();
  // Keys missing from `originals` are erased while iterating. erase returns the next iterator,
  // which keeps the loop valid.
  for (auto it = keys_.begin(); it != keys_.end();) it = originals.count(it->first) ? std::next(it) : keys_.erase(it);
  // Each kept key's original is refreshed. A key in `originals` but absent from `rows` keeps the
  // lent entry it already had.
  for (const auto& [kc, original] : originals) keys_[kc].first = original;
  for (const auto& [kc, row] : rows) keys_[kc].second = row;
  publish();
}

void LentKeysRecord::returned() {
  follow();
  keys_.clear();
  publish();
}

void LentKeysRecord::publish() {
  // On a broken connection `keys_` still changes but nothing is sent.
  if (connection_.broken()) return;
  xcb_connection_t* c = connection_.get();
  if (owner_ == XCB_NONE) {
    // No window is created while nothing is lent.
    if (keys_.empty()) return;
    owner_ = xcb_generate_id(c);
    // This is a 1×1 input-only child of the root. Only its id and lifetime matter.
    xcb_create_window(c, XCB_COPY_FROM_PARENT, owner_, connection_.root(), -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    // The zero-length property exists only as a mark. reclaim tests for its type, not its content.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, owner_, connection_.atom(kRecordPrefix), XCB_ATOM_CARDINAL, 8, 0,
                        nullptr);
  }
  const xcb_atom_t name = recordAtom(owner_);
  if (keys_.empty()) {
    // Once nothing is lent, the record goes but the owner window stays for reuse.
    xcb_delete_property(c, connection_.root(), name);
  } else {
    const auto bytes = encode(keys_, ::getuid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, connection_.root(), name, XCB_ATOM_CARDINAL, 8,
                        static_cast<std::uint32_t>(bytes.size()), bytes.data());
  }
  // None of these requests waits for a reply, so flushing sends them now.
  xcb_flush(c);
}

Status LentKeysRecord::reclaim() {
  // restore runs first, so a connection to a server that went away is remade before anything is
  // read.
  QUORVEL_RETURN_IF_ERROR(connection_.restore());
  xcb_connection_t* c = connection_.get();
  const xcb_window_t root = connection_.root();
  auto listed = xcbReply(c, xcb_list_properties_reply, xcb_list_properties(c, root));
  if (!listed) return X11Connection::lostStatus();
  const xcb_atom_t* atoms = xcb_list_properties_atoms(listed.get());
  const int count = xcb_list_properties_atoms_length(listed.get());
  std::vector<xcb_get_atom_name_cookie_t> names;
  // All name requests are sent before any reply is read, so their round trips overlap.
  for (int i = 0; i < count; ++i) names.push_back(xcb_get_atom_name(c, atoms[i]));
  const std::string prefix = std::string(kRecordPrefix) + "_";
  std::map<xcb_keycode_t, XkbKeySyms::Entry> giveBack;
  std::vector<xcb_atom_t> done;
  for (int i = 0; i < count; ++i) {
    auto name = xcbReply(c, xcb_get_atom_name_reply, names[static_cast<std::size_t>(i)]);
    // An atom whose name cannot be read is skipped.
    if (!name) continue;
    const std::string text(xcb_get_atom_name_name(name.get()),
                           static_cast<std::size_t>(xcb_get_atom_name_name_length(name.get())));
    if (!text.starts_with(prefix)) continue;
    // strtoul reads the digits after the prefix. A suffix that starts with no digit gives 0.
    const auto owner = static_cast<xcb_window_t>(std::strtoul(text.c_str() + prefix.size(), nullptr, 10));
    // This instance's own record on the current stream is never reclaimed.
    if (owner == owner_ && generation_ == connection_.generation()) continue;
    // A live instance's owner window still carries the mark (a window id the server gave out
    // again to another client does not).
    auto mark = xcbReply(c, xcb_get_property_reply,
                         xcb_get_property(c, 0, owner, connection_.atom(kRecordPrefix), XCB_ATOM_ANY, 0, 0));
    if (mark && mark->type != XCB_NONE) continue;
    // This reads up to 65536 32-bit words, which is 256 KiB. A longer value leaves `bytes_after`
    // nonzero and is treated as undecodable.
    auto value = xcbReply(c, xcb_get_property_reply, xcb_get_property(c, 0, root, atoms[i], XCB_ATOM_CARDINAL, 0, 1 << 16));
    if (!value) return X11Connection::lostStatus();
    // The atom is queued for deletion before decoding, so a rejected record is deleted as well.
    done.push_back(atoms[i]);
    const xcb_setup_t* setup = xcb_get_setup(c);
    const auto record =
        value->format == 8 && value->bytes_after == 0
            ? decode(static_cast<const std::uint8_t*>(xcb_get_property_value(value.get())),
                     static_cast<std::size_t>(xcb_get_property_value_length(value.get())), ::getuid(),
                     setup->min_keycode, setup->max_keycode)
            : std::nullopt;
    if (!record) {
      x11Logger().error("typing ignored a record of lent keys that no instance of ours wrote");
      continue;
    }
    for (const auto& [kc, entries] : *record) {
      auto now = XkbKeySyms::read(connection_, kc, kc);
      if (!now.isOk()) return now.status();
      // Only a key whose current entry still equals the lent one gets its original back.
      if (now->at(kc) == entries.second) giveBack.emplace(kc, entries.first);
    }
  }
  if (!giveBack.empty()) {
    // All keys go back in one write.
    auto written = XkbKeySyms::write(connection_, giveBack);
    if (!written.isOk()) return written.status();
    x11Logger().info("typing gave back %{public}ld keys an earlier instance left lent",
                     static_cast<long>(giveBack.size()));
  }
  // Records are deleted only after the write succeeded. An error return earlier leaves every
  // record in place.
  for (const xcb_atom_t atom : done) xcb_delete_property(c, root, atom);
  // The sync waits for the server, so errors from the deletions surface in the returned status.
  return connection_.sync();
}

}  // namespace quorvel
