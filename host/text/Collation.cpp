// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/text/Collation.h"

#include <QCollator>
#include <QLocale>

#include "host/text/DisplayText.h"

namespace {

// C and POSIX have no collation of their own and QCollator would fall back to
// code-unit order there; the root collation (English has no tailoring of it)
// stands in, since names are never compared by raw codes.
QLocale CollationLocale() {
  const QLocale system = QLocale::system();
  if (system.language() == QLocale::C)
    return QLocale(QLocale::English, QLocale::UnitedStates);
  return system;
}

QCollator& Collator(Qt::CaseSensitivity cs) {
  static QCollator sensitive = [] {
    QCollator c(CollationLocale());
    c.setCaseSensitivity(Qt::CaseSensitive);
    return c;
  }();
  static QCollator insensitive = [] {
    QCollator c(CollationLocale());
    c.setCaseSensitivity(Qt::CaseInsensitive);
    return c;
  }();
  return cs == Qt::CaseSensitive ? sensitive : insensitive;
}

int Sign(int v) {
  return (v > 0) - (v < 0);
}

}  // namespace

int lstrcmpA(const AnsiString& a, const AnsiString& b) {
  if (a == b)
    return 0;
  const int c = Collator(Qt::CaseSensitive).compare(DecodeText(a), DecodeText(b));
  return c != 0 ? Sign(c) : Sign(a.compare(b));
}

int CompareTextIgnoreCase(const AnsiString& a, const AnsiString& b) {
  if (a == b)
    return 0;
  return Sign(Collator(Qt::CaseInsensitive).compare(DecodeText(a), DecodeText(b)));
}

int CompareCaseSensitive(const QString& a, const QString& b) {
  return Collator(Qt::CaseSensitive).compare(a, b);
}

QCollatorSortKey CaseSensitiveSortKey(const AnsiString& text) {
  return Collator(Qt::CaseSensitive).sortKey(DecodeText(text));
}
