// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/controls/WrappedText.h"

#include <QFontMetrics>
#include <QStringList>
#include <QTextLayout>

// Measures the text as a single line first and lays it out only when that is too wide, copying
// each line out of the text by its start and length.
QString WrappedToWidth(const QString& text, const QFont& font, int width) {
  if (QFontMetrics(font).horizontalAdvance(text) <= width)
    return text;
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  QStringList lines;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    // Keeps the line width positive for a zero or negative width.
    line.setLineWidth(qMax(1, width));
    lines << text.mid(line.textStart(), line.textLength());
  }
  layout.endLayout();
  return lines.join(u'\n');
}
