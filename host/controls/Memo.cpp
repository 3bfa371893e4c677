// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/controls/Memo.h"

#include <QKeyEvent>
#include <QTextBlock>

#include "host/text/DisplayText.h"

namespace {

// The editor's text by blocks (raw, unlike toPlainText, which turns no-break
// spaces into blanks), without the empty block after a final line break.
void ReadEditorLines(const QTextDocument& doc, GatheredLines& lines, bool& lastLineEnded) {
  lines.Clear();
  const QTextBlock last = doc.lastBlock();
  lastLineEnded = last.length() <= 1;
  for (QTextBlock b = doc.begin(); b.isValid() && !(lastLineEnded && b == last); b = b.next())
    lines.Add(EncodeText(b.text()));
}

}  // namespace

void TMemoLines::Add(const AnsiString& line) {
  memo_.Gather(true);
  memo_.gathered_.Add(line);
  memo_.lastLineEnded_ = true;
}

int TMemoLines::Count() const {
  if (memo_.gathering_)
    return static_cast<int>(memo_.gathered_.Count());
  const QTextDocument& doc = *memo_.document();
  const int blocks = doc.blockCount();
  return doc.lastBlock().length() <= 1 ? blocks - 1 : blocks;
}

void TMemoLines::PrefixFrom(int first, const AnsiString& prefix) {
  if (first < 0 || first >= Count())
    return;
  memo_.Gather(true);
  memo_.gathered_.PrefixFrom(static_cast<size_t>(first), prefix);
}

void TMemoLines::Clear() {
  memo_.Gather(false);
  memo_.gathered_.Clear();
  memo_.lastLineEnded_ = true;
}

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent), lines_(*this) {
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setTabChangesFocus(true);
}

void TMemo::Gather(bool keepText) {
  if (!gathering_) {
    if (keepText)
      ReadEditorLines(*document(), gathered_, lastLineEnded_);
    gathering_ = true;
  }
  handOver_.Schedule();
}

void TMemo::HandOverGathered() {
  if (!gathering_)
    return;
  gathering_ = false;
  const size_t count = gathered_.Count();
  // One pass into a buffer sized for the worst case, then cut to length.
  QString text(static_cast<qsizetype>(gathered_.Bytes() + count), Qt::Uninitialized);
  QChar* end = text.data();
  for (size_t i = 0; i < count; ++i) {
    if (i)
      *end++ = u'\n';
    end = DecodeTextInto(gathered_[i], end);
  }
  if (lastLineEnded_ && count > 0)
    *end++ = u'\n';
  text.truncate(end - text.data());
  gathered_ = GatheredLines();
  setPlainText(text);
}

AnsiString TMemo::Text() const {
  GatheredLines fromEditor;
  bool lastLineEnded = lastLineEnded_;
  if (!gathering_)
    ReadEditorLines(*document(), fromEditor, lastLineEnded);
  const GatheredLines& lines = gathering_ ? gathered_ : fromEditor;
  AnsiString out;
  out.reserve(lines.Bytes() + 2 * lines.Count());
  for (size_t i = 0; i < lines.Count(); ++i) {
    out += lines[i];
    if (i + 1 < lines.Count() || lastLineEnded)
      out += "\r\n";
  }
  return out;
}

void TMemo::keyPressEvent(QKeyEvent* e) {
  // Qt's editor would put a line separator (U+2028) there: the user sees two
  // lines, but the text holds one, and so would the saved file.
  if (e->matches(QKeySequence::InsertLineSeparator)) {
    QKeyEvent enter(e->type(), e->key(), e->modifiers() & ~Qt::ShiftModifier, e->text(),
                    e->isAutoRepeat(), static_cast<quint16>(e->count()));
    QPlainTextEdit::keyPressEvent(&enter);
    e->setAccepted(enter.isAccepted());
    return;
  }
  QPlainTextEdit::keyPressEvent(e);
}
