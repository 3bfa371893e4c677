// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/controls/Memo.h"

#include <utility>

#include <QKeyEvent>
#include <QTextBlock>

#include "host/base/MemoryCheck.h"
#include "host/text/DisplayText.h"

namespace {

// An upper bound of the memory that the editor takes, at its peak, for a text of
// that many lines and characters (Qt's text document and its layout, measured
// with room to spare).
size_t EditorMemory(size_t lines, size_t characters) {
  return lines * 1024 + characters * 8;
}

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
  // Whatever fails below, the view is left empty rather than out of date, and
  // the old text's memory is free for the new one.
  const GatheredLines lines = std::exchange(gathered_, GatheredLines());
  clear();
  const size_t count = lines.Count();
  // One pass into a buffer sized for the worst case, then cut to length.
  QString text(static_cast<qsizetype>(lines.Bytes() + count), Qt::Uninitialized);
  QChar* end = text.data();
  for (size_t i = 0; i < count; ++i) {
    if (i)
      *end++ = u'\n';
    end = DecodeTextInto(lines[i], end);
  }
  if (lastLineEnded_ && count > 0)
    *end++ = u'\n';
  text.truncate(end - text.data());
  RequireMemory(EditorMemory(count, static_cast<size_t>(text.size())));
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
