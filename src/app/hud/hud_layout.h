#pragma once

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "app/hud/hud_state.h"
#include "shared/hotkey.h"

namespace quorvel {

// The pill's geometry, computed from the model alone so that it can be checked without
// drawing: where every item goes inside the panel and what text it shows.
struct HUDLayout {
  enum class Font { medium12, semibold12, regular12 };

  enum class Item { dot, bar, elapsed, divider, handSymbol, hint, spinner, transcribing, symbol, text, detail };
  struct Placed {
    Item item;
    QRectF rect;
    QString text;  // the text items' text, as shown
  };

  // Text measurement, so that tests can use fixed widths.
  struct Metrics {
    std::function<double(const QString&, Font)> width;
    std::function<double(Font)> lineHeight;
    // Equal-width digits: every digit of the elapsed time gets the widest digit's cell.
    double digitWidth = 7;
    double colonWidth = 3;
  };

  struct Input {
    HUDState state;
    std::vector<float> levels;
    double elapsed = 0;
    std::optional<Hotkey> handsFree;
  };

  static constexpr QSizeF kPanelSize{320, 48};
  static constexpr double kSpacing = 8;
  static constexpr double kDotSize = 9;
  static constexpr double kBarWidth = 3;
  static constexpr double kBarSpacing = 3;
  static constexpr double kMeterHeight = 20;
  static constexpr double kDividerHeight = 14;
  static constexpr double kHandSymbolSize = 12;
  static constexpr double kMessageSymbolSize = 14;
  static constexpr double kSpinnerSize = 16;

  QRectF pill;  // may reach past the panel, which clips it
  double padding = 0;
  std::vector<Placed> items;

  // Every placed item of that kind, in order.
  std::vector<Placed> all(Item item) const;
  std::optional<Placed> first(Item item) const;

  static HUDLayout compute(const Input& input, const Metrics& metrics, QSizeF panel = kPanelSize);

  // The panel's width for a pill this wide: 320 unless the pill needs more (with a pixel either
  // side for its anti-aliased edge), and never more than `maxWidth`.
  static int panelWidth(double pillWidth, int maxWidth);
  // A level's bar: 4 px at silence, 20 at 1; anything outside 0…1 is clamped and NaN is silence.
  static double barHeight(float level);
  // "m:ss" from whole seconds, minutes unbounded; negative and NaN read 0:00 and huge values
  // stop at 9999:59.
  static QString formatElapsed(double seconds);
  // The looked-up hint for a hands-free recording.
  static QString handsFreeHint(Hotkey hotkey);
  // What a screen reader reads for the pill: its items' labels joined with ", ".
  static QString accessibleLabel(const Input& input);
};

}  // namespace quorvel
