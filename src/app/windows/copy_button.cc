#include "app/windows/copy_button.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "app/support/localizer.h"

namespace quorvel {

CopyButton::CopyButton(QString text, const char* title, QuorvelButtonStyle style, Scheduler& scheduler,
                       QWidget* parent)
    : StyledButton(title, style, parent), text_(std::move(text)), title_(Localizer::tr(title)), scheduler_(scheduler) {
  connect(this, &QAbstractButton::clicked, this, &CopyButton::copy);
}

void CopyButton::copy() {
  // Plain text only: no markers that would keep clipboard managers from keeping it.
  auto* data = new QMimeData;
  data->setText(text_);
  QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
  setCopied(true);
  std::erase_if(resets_, [](const Scheduler::Timer& timer) { return !timer.active(); });
  resets_.push_back(scheduler_.after(resetSeconds, [this] { setCopied(false); }));
}

void CopyButton::setCopied(bool copied) {
  copied_ = copied;
  // U+2713 stands in for the "checkmark" symbol: the label is text only.
  setText(copied ? QStringLiteral("\u2713 ") + Localizer::tr("Copied") : title_);
  updateGeometry();
  update();
}

}  // namespace quorvel
