// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCollatorSortKey>

#include "host/base/AnsiString.h"

// The user locale's case-sensitive collation: negative, zero or positive as a
// sorts before, equal to or after b. Texts that collate equal are ordered by
// their bytes, so zero means the bytes are equal. Never fails.
int lstrcmpA(const AnsiString& a, const AnsiString& b);

// The same collation ignoring case; texts that differ only in case compare equal
// (0). Never fails.
int CompareTextIgnoreCase(const AnsiString& a, const AnsiString& b);

// The case-sensitive collation of two decoded texts: negative, zero or
// positive, zero also for texts that collate equal with different bytes
// (lstrcmpA then orders by the bytes). Never fails.
int CompareCaseSensitive(const QString& a, const QString& b);

// A key that orders like lstrcmpA up to the byte tie-break, for sorting many
// texts at the cost of one collation pass each. Never fails.
QCollatorSortKey CaseSensitiveSortKey(const AnsiString& text);
