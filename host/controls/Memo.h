// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string_view>

#include <QPlainTextEdit>

#include "host/base/AnsiString.h"
#include "host/base/GatheredLines.h"
#include "host/controls/DeferredUpdate.h"
#include "host/runtime/Stacking.h"

class TMemo;

// The lines of a text view. Line i is the text between the i-th line break and
// the next; an empty remainder after a final line break is not a line.
class TMemoLines {
 public:
  // Appends a line (its text followed by a line break). Throws std::bad_alloc
  // when memory runs out, as TMemo says.
  void Add(std::string_view line);
  // Never fails.
  int Count() const;
  // Never fails.
  void Clear();

 private:
  friend class TMemo;
  explicit TMemoLines(TMemo& memo) : memo_(memo) {}
  TMemo& memo_;
};

// The multi-line text view. Lines written by the program are gathered and given
// to the editor in pieces of many lines as they come, and the rest as a
// deferred update: when the event loop next runs or the view is next used. So
// a long listing costs a layout a piece, not one a line, and the editor takes
// each piece while the walk's workers read on. Where a piece, or what the
// editor needs for it, does not fit in memory, adding its last line throws
// std::bad_alloc, and the view holds as many lines, from the first, as fit.
class TMemo : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit TMemo(QWidget* parent = nullptr);

  TMemoLines& Lines() { return lines_; }
  // The whole text as the view holds it, every line break as CR LF.
  AnsiString Text() const;

  // Raises and shows the view as it was, and hides the sibling it now covers;
  // changes nothing else. Never fails.
  void BringToFront() { ::BringToFront(*this); }

  // Hands gathered lines to the editor now instead of at the next event.
  // Throws std::bad_alloc when their text, or what the editor needs for it, does
  // not fit in memory; the view then holds as many lines, from the first, as
  // fit.
  void ApplyDeferred() { handOver_.Apply(); }

 protected:
  // Shift+Enter breaks the line as Enter does.
  void keyPressEvent(QKeyEvent* e) override;

 private:
  friend class TMemoLines;
  // Starts gathering lines for the editor, once per program change; with
  // keepText the editor's text is taken over first.
  void Gather(bool keepText);
  // The deferred update: the gathered lines, if any, become the editor's text.
  void HandOverGathered();
  // Hands the gathered lines to the editor: after those handed over before in
  // this gathering, or in place of its text. With last, the gathering ends.
  // Throws std::bad_alloc when not all fit; the gathering then ends with those
  // that did.
  void HandOver(bool last);

  TMemoLines lines_;
  bool gathering_ = false;
  GatheredLines gathered_;
  // Lines of this gathering handed over already, which the editor holds.
  size_t handedOver_ = 0;
  bool lastLineEnded_ = true;  // whether the last gathered line had its line break
  DeferredUpdate handOver_{[this] { HandOverGathered(); }, *this};
};
