/*
 * Lays the pill out as a single horizontal row. `compute` first collects each item with its
 * measured size for the current state, then sums the widths and gaps to size the pill. It centres
 * the pill in the panel and places each item left to right on the pill's vertical middle. The
 * meter turns into one rect per level, and a message with a detail splits into a text rect and a
 * detail rect. The static helpers clamp and format the values that both this layout and the
 * accessible label use.
 */
#include "app/hud/hud_layout.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>

#include "app/support/localizer.h"

namespace quorvel {
namespace {

// These strings are only marked for translation here; Localizer::tr looks them up when they are
// used.
constexpr char kRecording[] = QT_TRANSLATE_NOOP("Quorvel", "Recording");
constexpr char kTranscribing[] = QT_TRANSLATE_NOOP("Quorvel", "Transcribing…");
// Indexed by the hotkey's value in handsFreeHint.
constexpr const char* kHints[] = {
    QT_TRANSLATE_NOOP("Quorvel", "Hands-free — press Right ⌘ to finish"),
    QT_TRANSLATE_NOOP("Quorvel", "Hands-free — press Right ⌥ to finish"),
};

// 599 999 seconds, which formats as "9999:59".
constexpr double kMaxElapsedSeconds = 9999 * 60 + 59;

// An item that has been measured but not yet positioned.
struct Pending {
  HUDLayout::Item item;
  QSizeF size;
  QString text;
};

}  // namespace

std::vector<HUDLayout::Placed> HUDLayout::all(Item item) const {
  std::vector<Placed> found;
  for (const Placed& placed : items) {
    if (placed.item == item) found.push_back(placed);
  }
  return found;
}

std::optional<HUDLayout::Placed> HUDLayout::first(Item item) const {
  for (const Placed& placed : items) {
    if (placed.item == item) return placed;
  }
  return std::nullopt;
}

int HUDLayout::panelWidth(double pillWidth, int maxWidth) {
  const int base = static_cast<int>(kPanelSize.width());
  // Example: a pill 337.4 px wide needs ceil(337.4) + 2 = 340, which is above 320, so 340 if the
  // screen allows it. NaN falls back to 320, and the 1e6 cap keeps the int conversion in range.
  const double needed = std::isnan(pillWidth) ? base : std::ceil(pillWidth) + 2;
  const int wanted = needed > base ? static_cast<int>(std::min(needed, 1e6)) : base;
  // The outer max keeps 320 even when maxWidth is smaller.
  return std::max(base, std::min(wanted, maxWidth));
}

double HUDLayout::barHeight(float level) {
  const double clamped = std::isnan(level) ? 0.0 : std::clamp(static_cast<double>(level), 0.0, 1.0);
  // Example: a level of 0.5 gives 0.5 · 16 + 4 = 12 px.
  return clamped * 16 + 4;
}

QString HUDLayout::formatElapsed(double seconds) {
  // Clamped before any conversion: NaN, infinities and huge values would overflow an int.
  const double bounded = std::isnan(seconds) ? 0.0 : std::clamp(seconds, 0.0, kMaxElapsedSeconds);
  // Truncates toward zero, so 125.9 s becomes 125, which is "2:05" with the seconds zero-padded to
  // two digits.
  const auto whole = static_cast<long long>(bounded);
  return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

QString HUDLayout::handsFreeHint(Hotkey hotkey) { return Localizer::tr(kHints[hotkey.value()]); }

QString HUDLayout::accessibleLabel(const Input& input) {
  QStringList labels;
  switch (input.state.kind) {
    case HUDState::Kind::hidden:
      break;
    case HUDState::Kind::recording:
      labels << Localizer::tr(kRecording) << formatElapsed(input.elapsed);
      if (input.handsFree) labels << handsFreeHint(*input.handsFree);
      break;
    case HUDState::Kind::transcribing:
      labels << Localizer::tr(kTranscribing);
      break;
    case HUDState::Kind::message:
      labels << input.state.text;
      // An empty detail adds no extra ", " part.
      if (input.state.detail && !input.state.detail->isEmpty()) labels << *input.state.detail;
      break;
  }
  // A hidden state yields an empty label.
  return labels.join(QStringLiteral(", "));
}

HUDLayout HUDLayout::compute(const Input& input, const Metrics& metrics, QSizeF panel) {
  std::vector<Pending> row;
  const auto textItem = [&](Item item, const QString& text, Font font) {
    row.push_back({item, QSizeF(metrics.width(text, font), metrics.lineHeight(font)), text});
  };
  const HUDState& state = input.state;
  // Message texts with a detail stack two lines, placed after the row is laid out.
  std::optional<QSizeF> textStack;
  switch (state.kind) {
    case HUDState::Kind::hidden:
      break;
    case HUDState::Kind::recording: {
      row.push_back({Item::dot, QSizeF(kDotSize, kDotSize), {}});
      // Example: 12 levels give 12 · 6 − 3 = 69 px, since the last bar has no trailing gap; with
      // no levels the width is clamped to 0.
      const double meterWidth = static_cast<double>(input.levels.size()) * (kBarWidth + kBarSpacing) - kBarSpacing;
      row.push_back({Item::bar, QSizeF(std::max(0.0, meterWidth), kMeterHeight), {}});
      const QString elapsed = formatElapsed(input.elapsed);
      double width = 0;
      // Fixed cells keep the pill from jittering as the digits change: "12:34" is 4 · 7 + 3 = 31
      // with the default metrics.
      for (const QChar c : elapsed) width += c.isDigit() ? metrics.digitWidth : metrics.colonWidth;
      row.push_back({Item::elapsed, QSizeF(width, metrics.lineHeight(Font::medium12)), elapsed});
      if (input.handsFree) {
        row.push_back({Item::divider, QSizeF(1, kDividerHeight), {}});
        row.push_back({Item::handSymbol, QSizeF(kHandSymbolSize, kHandSymbolSize), {}});
        textItem(Item::hint, handsFreeHint(*input.handsFree), Font::medium12);
      }
      break;
    }
    case HUDState::Kind::transcribing:
      row.push_back({Item::spinner, QSizeF(kSpinnerSize, kSpinnerSize), {}});
      textItem(Item::transcribing, Localizer::tr(kTranscribing), Font::medium12);
      break;
    case HUDState::Kind::message:
      row.push_back({Item::symbol, QSizeF(kMessageSymbolSize, kMessageSymbolSize), state.symbol});
      if (state.detail) {
        const QSizeF text(metrics.width(state.text, Font::semibold12), metrics.lineHeight(Font::semibold12));
        const QSizeF detail(metrics.width(*state.detail, Font::regular12), metrics.lineHeight(Font::regular12));
        // The stack is as wide as its wider line and as tall as both lines plus a 1 px gap.
        textStack = QSizeF(std::max(text.width(), detail.width()), text.height() + 1 + detail.height());
        row.push_back({Item::text, *textStack, state.text});
      } else {
        textItem(Item::text, state.text, Font::medium12);
      }
      break;
  }

  HUDLayout layout;
  // A hidden state leaves no items, padding 0 and an empty pill rect.
  if (row.empty()) return layout;
  // States whose hasDetailText holds get 46 px height and 16 px padding; all others get 34 and 12.
  layout.padding = state.hasDetailText() ? 16 : 12;
  const double height = state.hasDetailText() ? 46 : 34;
  // Gaps go only between items: n items have n − 1 gaps.
  double rowWidth = kSpacing * static_cast<double>(row.size() - 1);
  for (const Pending& pending : row) rowWidth += pending.size.width();
  const double width = rowWidth + 2 * layout.padding;
  // Example: a pill 100 × 34 in the 320 × 48 panel sits at (110, 7). A pill wider than the panel
  // gets a negative left edge and is clipped.
  layout.pill = QRectF((panel.width() - width) / 2, (panel.height() - height) / 2, width, height);

  double x = layout.pill.left() + layout.padding;
  const double middle = layout.pill.center().y();
  for (const Pending& pending : row) {
    // Each item is centred vertically on the pill's middle.
    const QRectF box(x, middle - pending.size.height() / 2, pending.size.width(), pending.size.height());
    x += pending.size.width() + kSpacing;
    if (pending.item == Item::bar) {
      // Each bar gets its own height, centred on the middle, so the meter grows both up and down.
      for (std::size_t i = 0; i < input.levels.size(); ++i) {
        const double barHeight = HUDLayout::barHeight(input.levels[i]);
        const double left = box.left() + static_cast<double>(i) * (kBarWidth + kBarSpacing);
        layout.items.push_back({Item::bar, QRectF(left, middle - barHeight / 2, kBarWidth, barHeight), {}});
      }
    } else if (pending.item == Item::text && textStack) {
      // The detail takes the rest of the stack, below the text's line and the 1 px gap.
      const double textHeight = metrics.lineHeight(Font::semibold12);
      layout.items.push_back({Item::text, QRectF(box.left(), box.top(), box.width(), textHeight), state.text});
      layout.items.push_back({Item::detail,
                              QRectF(box.left(), box.top() + textHeight + 1, box.width(),
                                     box.height() - textHeight - 1),
                              *state.detail});
    } else {
      layout.items.push_back({pending.item, box, pending.text});
    }
  }
  return layout;
}

}  // namespace quorvel
