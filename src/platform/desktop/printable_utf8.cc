/*
 * Accepts text only when no byte is below 0x20 or equal to 0x7f, and when decoding the bytes as
 * UTF-8 and encoding them again gives back the same bytes.
 */
#include "platform/desktop/printable_utf8.h"

#include <QByteArray>
#include <QString>

namespace quorvel {

bool isPrintableUtf8(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  const QByteArray bytes(text.data(), static_cast<qsizetype>(text.size()));
  // Malformed sequences decode to replacement characters, so the round trip differs for them.
  return QString::fromUtf8(bytes).toUtf8() == bytes;
}

}  // namespace quorvel
