#include "app/tray/transcript_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "app/dictation/pasteboard.h"

namespace quorvel {

std::unique_ptr<QMimeData> TranscriptClipboard::mimeData(const QString& text) {
  auto data = std::make_unique<QMimeData>();
  data->setText(text);  // Qt offers every X text target for it
  for (const auto& [type, bytes] : PasteboardItem::secretText(text, PasteboardItem::Lifetime::lasting).entries) {
    data->setData(type, bytes);
  }
  return data;
}

void TranscriptClipboard::copy(const QString& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  clipboard->setMimeData(mimeData(text).release());  // the clipboard takes it
}

}  // namespace quorvel
