/*
 * Shows a list of byte-string lines in a plain text editor and batches changes to it. The first
 * change copies the editor's lines into gathered_, and later ones touch that list alone until
 * Flush joins it and sets the editor's text once. Reads take gathered_ while gathering_ is set and
 * the document otherwise. A flush is queued on the event loop, and an event reaching the widget or
 * its viewport forces it earlier.
 */
#include "Memo.h"

#include <QTextBlock>

#include "DisplayText.h"
#include "Handler.h"

namespace {

// The editor's text by blocks (raw, unlike toPlainText, which turns no-break
// spaces into blanks), without the empty block after a final line break.
std::vector<AnsiString> EditorLines(const QTextDocument& doc, bool& lastLineEnded) {
  std::vector<AnsiString> lines;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
    lines.push_back(EncodeText(b.text()));
  // A document has at least one block, so back() is valid. Text "ab" plus a break has blocks "ab"
  // and "", giving one line with the flag set; an empty document gives no lines, also with the
  // flag set.
  lastLineEnded = lines.back().empty();
  if (lastLineEnded)
    lines.pop_back();
  return lines;
}

}  // namespace

void TMemoLines::Add(const AnsiString& line) {
  memo_.Gather();
  memo_.gathered_.push_back(line);
  memo_.lastLineEnded_ = true;
}

int TMemoLines::Count() const {
  if (memo_.gathering_)
    return static_cast<int>(memo_.gathered_.size());
  const QTextDocument& doc = *memo_.document();
  const int blocks = doc.blockCount();
  // A block's length counts its separator, so 1 means an empty last block. It is left out to agree
  // with EditorLines, or the count would change when gathering starts.
  return doc.lastBlock().length() <= 1 ? blocks - 1 : blocks;
}

AnsiString TMemoLines::operator[](int index) const {
  if (index < 0 || index >= Count())
    return AnsiString();
  if (memo_.gathering_)
    return memo_.gathered_[index];
  return EncodeText(memo_.document()->findBlockByNumber(index).text());
}

void TMemoLines::Put(int index, AnsiString line) {
  if (index < 0 || index >= Count())
    return;
  // Gather must come before the write, since it fills gathered_ from the editor if no change is
  // pending.
  memo_.Gather();
  memo_.gathered_[index] = std::move(line);
}

void TMemoLines::Clear() {
  memo_.Gather();
  memo_.gathered_.clear();
  memo_.lastLineEnded_ = true;
}

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent), lines_(*this) {
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setTabChangesFocus(true);
}

void TMemo::Gather() {
  if (!gathering_) {
    gathered_ = EditorLines(*document(), lastLineEnded_);
    gathering_ = true;
  }
  if (!flushScheduled_) {
    flushScheduled_ = true;
    // From the event loop, so an error goes to the error display, not into Qt.
    QMetaObject::invokeMethod(
        this, [this] { RunHandler([this] { Flush(); }); }, Qt::QueuedConnection);
  }
}

void TMemo::Flush() {
  // When an event flushes first, the queued call still arrives later; it finds gathering_ false
  // and returns.
  flushScheduled_ = false;
  if (!gathering_)
    return;
  // Reset before setPlainText, so that an event raised by that call and coming back here does
  // nothing.
  gathering_ = false;
  // Starts with one byte per line for its break: "ab" and "c" give 2 + 3 = 5.
  size_t bytes = gathered_.size();
  for (const AnsiString& line : gathered_)
    bytes += line.size();
  QString text;
  text.reserve(static_cast<qsizetype>(bytes));
  for (size_t i = 0; i < gathered_.size(); ++i) {
    if (i)
      text += u'\n';
    AppendDecodedText(text, gathered_[i]);
  }
  // With no lines a break is left out, as it would show up as one empty line.
  if (lastLineEnded_ && !gathered_.empty())
    text += u'\n';
  gathered_ = {};
  setPlainText(text);
}

AnsiString TMemo::Text() const {
  bool lastLineEnded = true;
  const std::vector<AnsiString> fromEditor =
      gathering_ ? std::vector<AnsiString>() : EditorLines(*document(), lastLineEnded);
  const std::vector<AnsiString>& lines = gathering_ ? gathered_ : fromEditor;
  if (gathering_)
    lastLineEnded = lastLineEnded_;
  AnsiString out;
  for (size_t i = 0; i < lines.size(); ++i) {
    out += lines[i];
    if (i + 1 < lines.size() || lastLineEnded)
      out += "\r\n";
  }
  return out;
}

bool TMemo::event(QEvent* e) {
  // Pending lines must be in the document before the event acts on it; otherwise a keystroke would
  // edit the old text and the later flush would replace it.
  RunHandler([this] { Flush(); });
  return QPlainTextEdit::event(e);
}

bool TMemo::viewportEvent(QEvent* e) {
  RunHandler([this] { Flush(); });
  return QPlainTextEdit::viewportEvent(e);
}
