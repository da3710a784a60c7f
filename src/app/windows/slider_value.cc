/*
 * A fixed-size row holding a 150-wide slider and a 52-wide seconds read-out. The slider counts
 * hundredths of a second. A user action turns the slider position into seconds, passes it through
 * RecordingChoices::sliderValue, clamps it to the range and hands it to `moved`. setValue keeps
 * the stored value, rewrites the read-out and moves the slider without signals unless the user
 * holds it. Colours come from a style sheet that is rebuilt on every appearance change.
 */
#include "app/windows/slider_value.h"

#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>
#include <cmath>

#include "app/design/follow_appearance.h"
#include "app/design/fonts.h"
#include "app/design/palette.h"
#include "app/design/themed_label.h"
#include "app/support/localizer.h"
#include "app/windows/recording_choices.h"
#include "app/windows/seconds_format.h"

namespace quorvel {

SliderValue::SliderValue(const char* title, QuorvelConfig::ClosedRange range, std::function<void(double)> moved,
                         QWidget* parent)
    : QWidget(parent), range_(range), moved_(std::move(moved)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  slider_ = new QSlider(Qt::Horizontal);
  slider_->setObjectName(QStringLiteral("slider"));
  slider_->setAccessibleName(Localizer::tr(title));
  slider_->setFixedWidth(150);
  // Rounding, not truncation, keeps bounds such as 0.29 s at 29 ticks, where 0.29 * 100 is
  // slightly below 29 in binary floating point.
  slider_->setRange(static_cast<int>(std::lround(range.lower * kTicksPerSecond)),
                    static_cast<int>(std::lround(range.upper * kTicksPerSecond)));
  // Arrow keys move 5 ticks (0.05 s), and page keys or groove clicks move 10 ticks (0.1 s).
  slider_->setSingleStep(5);
  slider_->setPageStep(10);
  slider_->setTickPosition(QSlider::NoTicks);
  row->addWidget(slider_);
  readOut_ = new ThemedLabel(QString(), Fonts::system(13), Palette::text2(), false);
  readOut_->setObjectName(QStringLiteral("readOut"));
  readOut_->setFixedWidth(52);
  readOut_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  row->addWidget(readOut_);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  applyColours();
  appearance_ = followAppearance([this] { applyColours(); });

  // Every user motion (drag, keys, wheel, clicks on the groove) and nothing the page sets.
  connect(slider_, &QAbstractSlider::actionTriggered, this, [this](int) {
    // At actionTriggered, sliderPosition already holds where the action leads, e.g. 37 ticks gives
    // 0.37 s before sliderValue and the clamp to the range.
    const double position = static_cast<double>(slider_->sliderPosition()) / kTicksPerSecond;
    const double value = std::clamp(RecordingChoices::sliderValue(position), range_.lower, range_.upper);
    if (moved_) moved_(value);
  });
  // A drag shows where the pointer is; once let go, the slider shows what was stored.
  connect(slider_, &QAbstractSlider::sliderReleased, this, [this] { setValue(value_); });
}

void SliderValue::applyColours() {
  // Drawn by a style sheet, not the platform style: its groove and handle would be barely
  // different from the card in dark.
  slider_->setStyleSheet(QStringLiteral("QSlider::groove:horizontal { height: 4px; border-radius: 2px; background: %1; }"
                                        "QSlider::sub-page:horizontal { height: 4px; border-radius: 2px; background: %2; }"
                                        "QSlider::handle:horizontal { width: 12px; margin: -6px 0; border-radius: 8px;"
                                        " background: %3; border: 2px solid %1; }"
                                        "QSlider::handle:horizontal:focus { border-color: %2; }")
                             .arg(Palette::control().current().name(), Palette::ink().current().name(),
                                  Palette::surface().current().name()));
}

void SliderValue::setValue(double value) {
  value_ = value;
  // The read-out follows the stored value even during a drag, so it shows what `moved` stored
  // rather than the raw pointer position.
  readOut_->setText(Localizer::format("%@ s", {seconds(value, 2, 2)}));
  // While the slider is held it keeps the pointer's position; the sliderReleased handler calls
  // this again with `value_` to snap to the stored value.
  if (slider_->isSliderDown()) return;
  // Blocks the slider's valueChanged and related signals for this programmatic move.
  const QSignalBlocker quiet(slider_);
  slider_->setValue(static_cast<int>(std::lround(value * kTicksPerSecond)));
}

}  // namespace quorvel
