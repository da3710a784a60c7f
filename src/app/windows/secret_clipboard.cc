/*
 * Builds clipboard data that holds the text plus a password-manager hint entry, then puts it on
 * the system clipboard.
 */
#include "app/windows/secret_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace quorvel {

QMimeData* SecretClipboard::mimeData(const QString& text) {
  auto* data = new QMimeData;
  data->setText(text);
  data->setData(QString::fromLatin1(hintFormat), QByteArrayLiteral("secret"));
  return data;
}

void SecretClipboard::copy(const QString& text) {
  // The clipboard takes ownership of the data.
  QGuiApplication::clipboard()->setMimeData(mimeData(text), QClipboard::Clipboard);
}

}  // namespace quorvel
