// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/controls/LegiblePalette.h"

#include <cmath>

namespace {

// Measures the contrast of two colours and picks colours that reach a wanted ratio. Both pickers
// rest on ContrastRatio, which compares luminances: MarkColor mixes a colour between text and
// background, and LegiblePalette replaces text colours that fall short of kLegible. The disabled
// group is left as it is.
constexpr double kLegible = 4.5;

double Luminance(const QColor& c) {
  const auto linear = [](double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

}  // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
  const double la = Luminance(a);
  const double lb = Luminance(b);
  return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

QColor MarkColor(const QColor& text, const QColor& background, double ratio) {
  const auto between = [&](int part) {  // part / 16 of the way from background to text
    const auto mix = [&](int b, int t) { return b + (t - b) * part / 16; };
    return QColor(mix(background.red(), text.red()), mix(background.green(), text.green()),
                  mix(background.blue(), text.blue()));
  };
  // The search starts halfway: black on white gives a grey of 128, about 3.9 to 1, enough for a
  // ratio of 3.
  for (int part = 8; part < 16; ++part) {
    if (ContrastRatio(between(part), background) >= ratio)
      return between(part);
  }
  return text;
}

QPalette LegiblePalette(QPalette palette) {
  const std::pair<QPalette::ColorRole, QPalette::ColorRole> pairs[] = {
      {QPalette::Text, QPalette::Base},
      {QPalette::WindowText, QPalette::Window},
      {QPalette::ButtonText, QPalette::Button},
      {QPalette::HighlightedText, QPalette::Highlight},
  };
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    for (const auto& [text, background] : pairs) {
      const QColor back = palette.color(group, background);
      QColor color = palette.color(group, text);
      if (ContrastRatio(color, back) >= kLegible)
        continue;
      // Active is handled first, so its colour is already legible on its own background; the
      // inactive background may differ, hence the second test.
      color = palette.color(QPalette::Active, text);
      if (ContrastRatio(color, back) < kLegible) {
        // The two ratios multiply to 21, so the larger is at least 4.58, above kLegible.
        color = ContrastRatio(Qt::black, back) > ContrastRatio(Qt::white, back) ? QColor(Qt::black)
                                                                                : QColor(Qt::white);
      }
      palette.setColor(group, text, color);
    }
  }
  return palette;
}
