#pragma once

#include <string_view>

#include <QString>

#include "AnsiString.h"

// Decodes a text for display from UTF-8. A byte that does not start a valid
// sequence is carried as the lone code point U+DC00 + byte, so nothing is lost.
// Never fails.
QString DecodeText(std::string_view bytes);

// Appends DecodeText(bytes) to out without a temporary string. Never fails.
void AppendDecodedText(QString& out, std::string_view bytes);

// Encodes a displayed text back into bytes: the exact inverse of DecodeText for
// every text it produced. Other lone surrogates (which no decoded text holds)
// become U+FFFD. Never fails.
AnsiString EncodeText(const QString& text);
