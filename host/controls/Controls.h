// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCheckBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "host/base/AnsiString.h"
#include "host/controls/ControlStyle.h"
#include "host/controls/FirstLineValidator.h"
#include "host/controls/PanelAccessible.h"
#include "host/text/DisplayText.h"

using TObject = QObject;

// A raised panel that holds other controls; a panel to screen readers too.
class TPanel : public QFrame {
 public:
  explicit TPanel(QWidget* parent = nullptr) : QFrame(parent) {
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setAutoFillBackground(true);
    ShowPanelsAsPanes();
  }
};

// A label that sizes itself to its caption, so no caption is ever cut.
class TLabel : public QLabel {
 public:
  explicit TLabel(QWidget* parent) : QLabel(parent) {}
  TLabel(const QString& caption, QWidget* parent) : QLabel(caption, parent) {}
  void SetCaption(const AnsiString& caption) {
    setText(DecodeText(caption));
    FitCaption();
  }
  AnsiString Caption() const { return EncodeText(text()); }
  // Makes the width that of the caption.
  void FitCaption() { resize(fontMetrics().horizontalAdvance(text()), height()); }
};

// A push button; Enter presses it while it has the focus, as Space does.
class TButton : public QPushButton {
 public:
  TButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {
    setStyle(new ControlStyle(this));
  }

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    if (enter && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      click();
      return;
    }
    QPushButton::keyPressEvent(e);
  }
};

class TCheckBox : public QCheckBox {
 public:
  TCheckBox(const QString& caption, QWidget* parent) : QCheckBox(caption, parent) {
    setStyle(new ControlStyle(this));
  }
  bool Checked() const { return isChecked(); }
};

// A one-line edit; its text as bytes. Inserted text keeps its first line only.
class TEdit : public QLineEdit {
 public:
  explicit TEdit(QWidget* parent = nullptr) : QLineEdit(parent) {
    setStyle(new ControlStyle(this));
    setValidator(new FirstLineValidator(this));
  }
  AnsiString Text() const { return EncodeText(text()); }
};
