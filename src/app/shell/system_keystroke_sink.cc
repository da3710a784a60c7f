/*
 * Adapts the XTest sink to the Qt-facing keystroke interface. Each QString is handed over as a
 * view of its UTF-16 code units, and the sink's unit count comes back as a qsizetype.
 */
#include "app/shell/system_keystroke_sink.h"

#include <string_view>
#include <utility>

namespace quorvel {

SystemKeystrokeSink::SystemKeystrokeSink(X11Connection& connection, std::function<void(std::uint8_t, bool)> injected)
    : sink_(connection) {
  sink_.setInjectionObserver(std::move(injected));
}

namespace {

// The view borrows the QString's own buffer, so it is valid only while `text` lives unchanged;
// each caller uses it before returning. size() counts UTF-16 units, so a surrogate pair counts as
// two.
std::u16string_view units(const QString& text) {
  return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())};
}

}  // namespace

void SystemKeystrokeSink::beginTyping(const QString& text) { sink_.beginTyping(units(text)); }

KeystrokeSink::Typed SystemKeystrokeSink::type(const QString& text) {
  // A refusal is logged by the sink (counts only, never the text).
  auto sent = sink_.type(units(text));
  // `sent.units` is in UTF-16 units, the same measure as QString lengths and indices.
  return {static_cast<qsizetype>(sent.units), std::move(sent.status)};
}

void SystemKeystrokeSink::endTyping() { (void)sink_.endTyping(); }

Status SystemKeystrokeSink::paste(bool terminal) { return sink_.paste(terminal); }

}  // namespace quorvel
