#include "app/shell/system_keystroke_sink.h"

#include <string_view>

namespace quorvel {

SystemKeystrokeSink::SystemKeystrokeSink(std::function<void(std::uint8_t, bool)> injected) {
  sink_.setInjectionObserver(std::move(injected));
}

void SystemKeystrokeSink::type(const QString& text) {
  // A refusal is logged by the sink (counts only, never the text).
  (void)sink_.type(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())));
}

void SystemKeystrokeSink::endTyping() { (void)sink_.endTyping(); }

void SystemKeystrokeSink::paste() { (void)sink_.paste(); }

}  // namespace quorvel
