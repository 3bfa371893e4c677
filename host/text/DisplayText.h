// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string_view>

#include <QString>

#include "host/base/AnsiString.h"

// Decodes a text for display from UTF-8. A byte that does not start a valid
// sequence is carried as the lone code point U+DC00 + byte, so nothing is lost.
// Never fails.
QString DecodeText(std::string_view bytes);

// Writes DecodeText(bytes) to out, which must have room for bytes.size()
// units (no byte becomes more than one), and returns the end. Never fails.
QChar* DecodeTextInto(std::string_view bytes, QChar* out);

// Encodes a displayed text back into bytes: the exact inverse of DecodeText for
// every text it produced. Other lone surrogates (which no decoded text holds)
// become U+FFFD. Never fails.
AnsiString EncodeText(const QString& text);
