/*
 * Builds a text clipboard item tagged with secret markers, and recognizes an item carrying either
 * the concealed marker or the KDE hint.
 */
#include "app/dictation/pasteboard.h"

namespace quorvel {
namespace {

const QString kPlainText = QStringLiteral("text/plain;charset=utf-8");
const QString kTransient = QStringLiteral("org.nspasteboard.TransientType");
const QString kConcealed = QStringLiteral("org.nspasteboard.ConcealedType");
// KDE's clipboard history reads only its own marker.
const QString kPasswordManagerHint = QStringLiteral("x-kde-passwordManagerHint");

}  // namespace

PasteboardItem PasteboardItem::secretText(const QString& text, Lifetime lifetime) {
  PasteboardItem item{{{kPlainText, text.toUtf8()}}};
  if (lifetime == Lifetime::transient) item.entries.emplace_back(kTransient, QByteArray());
  item.entries.emplace_back(kConcealed, QByteArray());
  item.entries.emplace_back(kPasswordManagerHint, QByteArrayLiteral("secret"));
  return item;
}

bool PasteboardItem::secret() const {
  for (const auto& [type, data] : entries) {
    if (type == kConcealed) return true;
    // The hint counts only when its data, trimmed of whitespace, is exactly "secret"; a transient
    // marker alone does not make an item secret.
    if (type == kPasswordManagerHint && data.trimmed() == "secret") return true;
  }
  return false;
}

}  // namespace quorvel
