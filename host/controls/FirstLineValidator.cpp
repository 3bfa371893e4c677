// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/controls/FirstLineValidator.h"

#include <string>
#include <vector>

#include "host/base/LineBreaks.h"
#include "host/text/DisplayText.h"

namespace {

// The units [first, end) of the first line break in text, judged on the bytes
// that text becomes: two undecodable bytes, each a unit of its own, may spell
// one. first == end == the text's length when there is none.
std::pair<qsizetype, qsizetype> FirstBreak(const QString& text) {
  std::string bytes;
  std::vector<qsizetype> unitOf;  // the unit that each byte comes from
  bytes.reserve(static_cast<size_t>(text.size()));
  unitOf.reserve(static_cast<size_t>(text.size()));
  for (qsizetype u = 0; u < text.size();) {
    const qsizetype units =
        text[u].isHighSurrogate() && u + 1 < text.size() && text[u + 1].isLowSurrogate() ? 2 : 1;
    const AnsiString piece = EncodeText(QString::fromRawData(text.constData() + u, units));
    bytes += piece;
    unitOf.insert(unitOf.end(), piece.size(), u);
    u += units;
  }
  for (size_t i = 0; i < bytes.size(); ++i) {
    const size_t length = bytes[i] == '\0' ? 1 : LineBreakAt(bytes, i);
    if (length == 0)
      continue;
    const size_t after = i + length;
    return {unitOf[i], after < bytes.size() ? unitOf[after] : text.size()};
  }
  return {text.size(), text.size()};
}

}  // namespace

QValidator::State FirstLineValidator::validate(QString& input, int& pos) const {
  // The text before the change held no break, so every break came with it:
  // with the text inserted, which ends at pos, or where a deletion at pos
  // joined two bytes. What comes from the break up to pos goes; a break that
  // lies wholly after pos goes alone. Cutting may join bytes anew.
  for (;;) {
    const auto [first, end] = FirstBreak(input);
    if (first == input.size())
      return Acceptable;
    const qsizetype cutEnd = pos > first ? pos : end;
    input.remove(first, cutEnd - first);
    pos = static_cast<int>(first);
  }
}
