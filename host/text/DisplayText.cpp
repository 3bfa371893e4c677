// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/text/DisplayText.h"

namespace {

// Converts between UTF-8 bytes and UTF-16 text so that malformed input survives the round trip.
// Decoding takes one valid sequence at a time; a byte that starts none becomes a single unit, so a
// lone 0xE9 turns into U+DCE9, and encoding turns that unit back into the byte. The two meanings
// cannot clash: ASCII is never escaped and an encoded surrogate counts as invalid, which leaves
// the lone units 0xDC80 to 0xDCFF to the escapes.
constexpr char16_t kEscapeBase = 0xDC00;

// Length of the valid UTF-8 sequence at s[i], or 0 when it is not one
// (overlong forms, surrogates and code points past U+10FFFF are invalid).
int ValidSequenceLength(std::string_view s, size_t i, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  int len;
  char32_t min;
  // 0xC0 and 0xC1 could only start overlong forms, and bytes from 0xF5 up would pass U+10FFFF, so
  // no range takes them.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size())
    return 0;
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80)
      return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // E0 80 80 gives 0, below its minimum of 0x800, and ED A0 80 gives the surrogate 0xD800; both
  // are rejected.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return len;
}

void AppendUtf8(AnsiString& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

QString DecodeText(std::string_view bytes) {
  QString out(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
  out.truncate(DecodeTextInto(bytes, out.data()) - out.data());
  return out;
}

QChar* DecodeTextInto(std::string_view bytes, QChar* out) {
  size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {  // ASCII, the common case
      *out++ = QChar(b);
      ++i;
      continue;
    }
    char32_t cp;
    const int len = ValidSequenceLength(bytes, i, cp);
    if (len == 0) {
      *out++ = QChar(static_cast<char16_t>(kEscapeBase + b));
      // Only this byte is consumed: in E2 82 41 the first two bytes are escaped one by one and 41
      // is still read as "A".
      ++i;
      continue;
    }
    if (cp < 0x10000) {
      *out++ = QChar(static_cast<char16_t>(cp));
    } else {
      *out++ = QChar(QChar::highSurrogate(cp));
      *out++ = QChar(QChar::lowSurrogate(cp));
    }
    i += len;
  }
  return out;
}

AnsiString EncodeText(const QString& text) {
  AnsiString out;
  out.reserve(static_cast<size_t>(text.size()));
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t u = text[i].unicode();
    // This test comes before the surrogate ones, which would turn an escape into U+FFFD.
    if (u >= 0xDC80 && u <= 0xDCFF) {
      out += static_cast<char>(u - kEscapeBase);
    } else if (QChar::isHighSurrogate(u) && i + 1 < n && text[i + 1].isLowSurrogate()) {
      AppendUtf8(out, QChar::surrogateToUcs4(u, text[i + 1].unicode()));
      // The low half must not be seen again: in U+1F480 it is 0xDC80, which would pass for an
      // escaped byte.
      ++i;
    } else if (QChar::isSurrogate(u)) {
      AppendUtf8(out, 0xFFFD);
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}
