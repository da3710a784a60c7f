/*
 * Puts a transcript on the system clipboard as text. The KDE password-manager hint and the
 * concealed pasteboard type are added so clipboard managers that honour them leave it out of their
 * history.
 */
#include "app/shell/transcript_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace quorvel {

std::unique_ptr<QMimeData> TranscriptClipboard::mimeData(const QString& text) {
  auto data = std::make_unique<QMimeData>();
  data->setData(QStringLiteral("text/plain;charset=utf-8"), text.toUtf8());
  // setText adds the plain text/plain format beside the charset-labelled one set above.
  data->setText(text);
  data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
  data->setData(QStringLiteral("org.nspasteboard.ConcealedType"), QByteArray());
  return data;
}

void TranscriptClipboard::copy(const QString& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  // The old content is cleared before the new data is installed.
  clipboard->clear();
  clipboard->setMimeData(mimeData(text).release());  // the clipboard takes it
}

}  // namespace quorvel
