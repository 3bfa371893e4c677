// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/controls/Memo.h"

#include <new>
#include <utility>

#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCursor>

#include "host/base/MemoryCheck.h"
#include "host/text/DisplayText.h"

namespace {

// Lines gathered before they go to the editor while more are still coming: a
// piece the editor takes in some milliseconds, while a listing's workers read
// the next ones.
constexpr size_t kPieceLines = 8192;

// An upper bound of the memory that the editor takes, at its peak, for a text of
// that many lines and characters (Qt's text document and its layout, measured
// with room to spare).
size_t EditorMemory(size_t lines, size_t characters) {
  return lines * 1024 + characters * 8;
}

// The bytes of the first count lines.
size_t BytesOfFirst(const GatheredLines& lines, size_t count) {
  size_t bytes = 0;
  for (size_t i = 0; i < count; ++i)
    bytes += lines[i].size();
  return bytes;
}

// What handing over count lines of that many bytes takes at its peak: their
// text in one buffer, a character a byte at most and one a line break, and the
// editor's share.
size_t HandOverMemory(size_t count, size_t bytes) {
  const size_t characters = bytes + count;
  return characters * sizeof(QChar) + EditorMemory(count, characters);
}

// How many lines, from the first, the editor can take now: all of them where
// memory allows, else as many as fit.
size_t LinesThatFit(const GatheredLines& lines) {
  if (MemoryAvailable(HandOverMemory(lines.Count(), lines.Bytes())))
    return lines.Count();
  size_t fit = 0;  // none take nothing
  size_t tooMany = lines.Count();
  while (tooMany - fit > 1) {
    const size_t count = fit + (tooMany - fit) / 2;
    if (MemoryAvailable(HandOverMemory(count, BytesOfFirst(lines, count))))
      fit = count;
    else
      tooMany = count;
  }
  return fit;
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

// The text of the first count lines, a line break between each two, and one
// after the last with finalBreak: in one pass into a buffer sized for the
// worst case, then cut to length.
QString TextOfFirst(const GatheredLines& lines, size_t count, bool finalBreak) {
  QString text(static_cast<qsizetype>(BytesOfFirst(lines, count) + count), Qt::Uninitialized);
  QChar* end = text.data();
  for (size_t i = 0; i < count; ++i) {
    if (i)
      *end++ = u'\n';
    end = DecodeTextInto(lines[i], end);
  }
  if (finalBreak && count > 0)
    *end++ = u'\n';
  text.truncate(end - text.data());
  return text;
}

}  // namespace

void TMemoLines::Add(std::string_view line) {
  memo_.Gather(true);
  memo_.gathered_.Add(line);
  memo_.lastLineEnded_ = true;
  if (memo_.gathered_.Count() >= kPieceLines)
    memo_.HandOver(false);
}

int TMemoLines::Count() const {
  if (memo_.gathering_)
    return static_cast<int>(memo_.handedOver_ + memo_.gathered_.Count());
  const QTextDocument& doc = *memo_.document();
  const int blocks = doc.blockCount();
  return doc.lastBlock().length() <= 1 ? blocks - 1 : blocks;
}

void TMemoLines::Clear() {
  memo_.Gather(false);
  memo_.gathered_.Clear();
  memo_.lastLineEnded_ = true;
  if (memo_.handedOver_ > 0) {
    memo_.clear();
    memo_.handedOver_ = 0;
  }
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
  if (gathering_)
    HandOver(true);
}

void TMemo::HandOver(bool last) {
  // Whatever Qt delivers to the view from inside the editor finds nothing
  // to hand over, and whatever fails below, the view is never left out of
  // date. The gathered lines' memory is the editor's to take.
  gathering_ = false;
  const size_t before = std::exchange(handedOver_, 0);
  const GatheredLines lines = std::exchange(gathered_, GatheredLines());
  // The old text's memory is free for the new one.
  if (before == 0)
    clear();
  // Text that does not fit loses its end, as lines that could not be added
  // would: the first lines (a listing's header and its first entries) stay.
  const size_t count = LinesThatFit(lines);
  const bool whole = count == lines.Count();
  try {
    // Only the last line gathered may lack its line break.
    const QString text = TextOfFirst(lines, count, !last || lastLineEnded_ || !whole);
    if (before == 0 && last) {
      setPlainText(text);
    } else {
      // Appended where the editor's text ends, as no edit to undo.
      document()->setUndoRedoEnabled(false);
      QTextCursor end(document());
      end.movePosition(QTextCursor::End);
      end.insertText(text);
    }
  } catch (...) {
    document()->setUndoRedoEnabled(true);
    throw;
  }
  if (last || !whole) {
    document()->setUndoRedoEnabled(true);
  } else {
    // More lines are coming.
    handedOver_ = before + count;
    gathering_ = true;
    handOver_.Schedule();
  }
  if (!whole)
    throw std::bad_alloc();
}

AnsiString TMemo::Text() const {
  // The editor's lines, and while gathering, those still to be handed over.
  GatheredLines fromEditor;
  bool lastLineEnded = lastLineEnded_;
  if (!gathering_ || handedOver_ > 0)
    ReadEditorLines(*document(), fromEditor, lastLineEnded);
  if (gathering_)
    lastLineEnded = lastLineEnded_;
  const GatheredLines* const parts[] = {&fromEditor, gathering_ ? &gathered_ : nullptr};
  const size_t count = fromEditor.Count() + (gathering_ ? gathered_.Count() : 0);
  AnsiString out;
  out.reserve(fromEditor.Bytes() + (gathering_ ? gathered_.Bytes() : 0) + 2 * count);
  size_t written = 0;
  for (const GatheredLines* part : parts) {
    for (size_t i = 0; part && i < part->Count(); ++i) {
      out += (*part)[i];
      if (++written < count || lastLineEnded)
        out += "\r\n";
    }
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
