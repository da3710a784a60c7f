/*
 * Tests the layout of the pill, computed from a state, the meter levels, the elapsed seconds and
 * an optional hands-free hotkey, using fixed text metrics so every rectangle can be checked by
 * hand. A computed layout exposes the pill rectangle, its padding and a list of placed items, each
 * with a kind, a rectangle and a text, found by first or all. Static helpers are tested on their
 * own for panel width, bar height, elapsed text and the accessible label. The last test checks
 * HUDState equality, which the controller tests also rely on.
 */
#include "app/hud/hud_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quorvel {
namespace {

using Item = HUDLayout::Item;

// 6 px per character and 15 px lines, whatever the font.
HUDLayout::Metrics fixedMetrics() {
  // With these metrics a text of n characters is 6n px wide, every line is 15 px, and an m:ss time
  // is 3 digits × 7 plus a 3 px colon.
  HUDLayout::Metrics metrics;
  metrics.width = [](const QString& text, HUDLayout::Font) { return 6.0 * static_cast<double>(text.size()); };
  metrics.lineHeight = [](HUDLayout::Font) { return 15.0; };
  metrics.digitWidth = 7;
  metrics.colonWidth = 3;
  return metrics;
}

HUDLayout layoutOf(HUDState state, std::optional<Hotkey> handsFree = std::nullopt, double elapsed = 0) {
  // Always passes 12 zero levels, so a recording row has 12 bars.
  return HUDLayout::compute({std::move(state), std::vector<float>(12, 0.0f), elapsed, handsFree}, fixedMetrics());
}

std::vector<Item> kinds(const HUDLayout& layout) {
  std::vector<Item> seen;
  for (const auto& placed : layout.items) {
    // Collapses runs of the same kind, so the twelve bars count as one bar entry in the expected
    // lists.
    if (seen.empty() || seen.back() != placed.item) seen.push_back(placed.item);
  }
  return seen;
}

TEST(HUDLayout, ItemsPerState) {
  struct Case {
    const char* name;
    HUDState state;
    std::optional<Hotkey> handsFree;
    std::vector<Item> items;
    double height;
    double padding;
  };
  // The hidden state has no items and a zero-sized pill; a present detail adds a detail item even
  // when it is an empty string, but only non-empty detail makes the pill 46 tall with 16 padding.
  const Case cases[] = {
      {"hidden", HUDState::hidden(), std::nullopt, {}, 0, 0},
      {"hold to talk", HUDState::recording(), std::nullopt, {Item::dot, Item::bar, Item::elapsed}, 34, 12},
      {"hands-free",
       HUDState::recording(),
       Hotkey::rightOption,
       {Item::dot, Item::bar, Item::elapsed, Item::divider, Item::handSymbol, Item::hint},
       34,
       12},
      {"transcribing", HUDState::transcribing(), std::nullopt, {Item::spinner, Item::transcribing}, 34, 12},
      {"message", HUDState::message("waveform", "Hi", std::nullopt), std::nullopt, {Item::symbol, Item::text}, 34, 12},
      {"message, empty detail",
       HUDState::message("waveform", "Hi", QString()),
       std::nullopt,
       {Item::symbol, Item::text, Item::detail},
       34,
       12},
      {"message, detail",
       HUDState::message("waveform", "Hi", QStringLiteral("There")),
       std::nullopt,
       {Item::symbol, Item::text, Item::detail},
       46,
       16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HUDLayout layout = layoutOf(c.state, c.handsFree);
    EXPECT_EQ(kinds(layout), c.items);
    EXPECT_EQ(layout.pill.height(), c.height);
    EXPECT_EQ(layout.padding, c.padding);
    if (!c.items.empty()) {
      // The pill is centred in the 320 by 48 panel whatever its own width.
      EXPECT_EQ(layout.pill.center(), QPointF(160, 24)) << "centred in the panel";
      EXPECT_EQ(layout.items.front().rect.left(), layout.pill.left() + c.padding);
    }
  }
}

TEST(HUDLayout, RecordingRowIsSpacedEightAndMeterBarsThreeApart) {
  // Uses 65.9 s, which shows as 1:05 because the fraction is dropped.
  const HUDLayout layout = layoutOf(HUDState::recording(), Hotkey::rightCommand, 65.9);
  const auto dot = *layout.first(Item::dot);
  const auto bars = layout.all(Item::bar);
  ASSERT_EQ(bars.size(), 12u);
  EXPECT_EQ(dot.rect.size(), QSizeF(9, 9));
  EXPECT_EQ(bars[0].rect.left(), dot.rect.right() + 8);
  // Bars are 3 px wide and 3 px apart, so their left edges step by 6.
  EXPECT_EQ(bars[1].rect.left() - bars[0].rect.left(), 6);
  EXPECT_EQ(bars[0].rect.width(), 3);
  const auto elapsed = *layout.first(Item::elapsed);
  EXPECT_EQ(elapsed.text, QStringLiteral("1:05"));
  // 3 digits × 7 + a 3 px colon = 24, independent of the text's width metric.
  EXPECT_EQ(elapsed.rect.width(), 3 * 7 + 3) << "equal-width digits";
  EXPECT_EQ(elapsed.rect.left(), bars[11].rect.right() + 8);
  EXPECT_EQ(layout.first(Item::divider)->rect.height(), 14);
  EXPECT_EQ(layout.first(Item::hint)->text, QStringLiteral("Hands-free — press Right Super to finish"));
  // The last item ends exactly one padding (12) from the pill's right edge.
  EXPECT_EQ(layout.pill.right() - layout.first(Item::hint)->rect.right(), 12);
}

TEST(HUDLayout, DetailSitsOneBelowTheTextInTheTallPill) {
  const HUDLayout layout = layoutOf(HUDState::message("lock.fill", "Typing blocked", QStringLiteral("A password field")));
  const auto text = *layout.first(Item::text);
  const auto detail = *layout.first(Item::detail);
  // The detail line starts 1 px below the bottom of the text line.
  EXPECT_EQ(detail.rect.top(), text.rect.bottom() + 1);
  EXPECT_EQ(detail.text, QStringLiteral("A password field"));
  EXPECT_EQ(layout.first(Item::symbol)->text, QStringLiteral("lock.fill"));
}

TEST(HUDLayout, ALongMessageIsNeitherWrappedNorShortenedAndStaysCentred) {
  const QString text(100, QLatin1Char('x'));
  const HUDLayout layout = layoutOf(HUDState::message("waveform", text, std::nullopt));
  // 100 characters at 6 px make 600 px of text, so the pill is wider than the panel yet still
  // centred at x 160.
  EXPECT_GT(layout.pill.width(), 320);
  EXPECT_EQ(layout.pill.center().x(), 160);
  EXPECT_EQ(layout.first(Item::text)->text, text);
}

TEST(HUDLayout, PanelWidthGrowsForAWidePillUpToTheScreen) {
  // Below 320 the width stays 320, 400.2 gives 403, and the screen width caps it; NaN falls back
  // to 320 and infinity to the cap.
  EXPECT_EQ(HUDLayout::panelWidth(200, 1440), 320);
  EXPECT_EQ(HUDLayout::panelWidth(400.2, 1440), 403);
  EXPECT_EQ(HUDLayout::panelWidth(5000, 1440), 1440);
  EXPECT_EQ(HUDLayout::panelWidth(std::numeric_limits<double>::quiet_NaN(), 1440), 320);
  EXPECT_EQ(HUDLayout::panelWidth(std::numeric_limits<double>::infinity(), 1440), 1440);
}

TEST(HUDLayout, BarHeights) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The height is 4 + 16 × level with the level clamped to 0…1, so 0.5 gives 12; NaN counts as 0
  // and infinity as 1.
  const std::pair<float, double> cases[] = {{0.0f, 4}, {0.5f, 12}, {1.0f, 20}, {-1.0f, 4}, {2.0f, 20},
                                            {nan, 4},  {inf, 20},  {-inf, 4}};
  for (const auto& [level, height] : cases) EXPECT_EQ(HUDLayout::barHeight(level), height) << level;
  // Four levels make four bars, so the bar count follows the size of the level list.
  const HUDLayout layout = HUDLayout::compute({HUDState::recording(), {0.0f, 0.5f, 1.0f, nan}, 0, std::nullopt}, fixedMetrics());
  const auto bars = layout.all(Item::bar);
  ASSERT_EQ(bars.size(), 4u);
  EXPECT_EQ(bars[2].rect.height(), 20);
  EXPECT_EQ(bars[3].rect.height(), 4);
  EXPECT_EQ(bars[1].rect.center().y(), 24) << "centred in the row";
}

TEST(HUDLayout, ElapsedTexts) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Minutes do not wrap at 60; negative and NaN values show 0:00, and large values stop at 9999:59
  // (599999.5 s is 9999 minutes and 59.5 s).
  const std::pair<double, const char*> cases[] = {
      {0, "0:00"},         {59.99, "0:59"},     {60, "1:00"},    {65.9, "1:05"},      {3600, "60:00"},
      {4500, "75:00"},     {-3, "0:00"},        {nan, "0:00"},   {-inf, "0:00"},      {1e12, "9999:59"},
      {inf, "9999:59"},    {599999.5, "9999:59"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(HUDLayout::formatElapsed(seconds), QString::fromUtf8(text)) << seconds;
}

TEST(HUDLayout, AccessibleLabelsJoinTheItemsLabels) {
  // The labels of the items are joined with ", "; an empty detail is left out, and the hidden
  // state has an empty label.
  EXPECT_EQ(HUDLayout::accessibleLabel({HUDState::recording(), {}, 5, std::nullopt}), QStringLiteral("Recording, 0:05"));
  EXPECT_EQ(HUDLayout::accessibleLabel({HUDState::recording(), {}, 5, Hotkey::rightOption}),
            QStringLiteral("Recording, 0:05, Hands-free — press Right Alt to finish"));
  EXPECT_EQ(HUDLayout::accessibleLabel({HUDState::transcribing(), {}, 0, std::nullopt}), QStringLiteral("Transcribing…"));
  EXPECT_EQ(HUDLayout::accessibleLabel({HUDState::message("x", "Failed", QStringLiteral("why")), {}, 0, std::nullopt}),
            QStringLiteral("Failed, why"));
  EXPECT_EQ(HUDLayout::accessibleLabel({HUDState::message("x", "Failed", QString()), {}, 0, std::nullopt}),
            QStringLiteral("Failed"));
  EXPECT_EQ(HUDLayout::accessibleLabel({HUDState::hidden(), {}, 0, std::nullopt}), QString());
}

TEST(HUDState, EqualityByCaseAndMessageFields) {
  EXPECT_EQ(HUDState::recording(), HUDState::recording());
  EXPECT_NE(HUDState::recording(), HUDState::transcribing());
  EXPECT_EQ(HUDState::message("a", "b", std::nullopt), HUDState::message("a", "b", std::nullopt));
  // A detail of nullopt and an empty-string detail are not equal.
  EXPECT_NE(HUDState::message("a", "b", std::nullopt), HUDState::message("a", "b", QString()));
  EXPECT_NE(HUDState::message("a", "b", QStringLiteral("c")), HUDState::message("a", "b", QStringLiteral("d")));
}

}  // namespace
}  // namespace quorvel
