#pragma once

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "AnsiString.h"
#include "DisplayText.h"
#include "FirstLineValidator.h"

using TObject = QObject;

// A raised panel that holds other controls.
class TPanel : public QFrame {
 public:
  explicit TPanel(QWidget* parent = nullptr) : QFrame(parent) {
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setAutoFillBackground(true);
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

class TButton : public QPushButton {
 public:
  using QPushButton::QPushButton;
};

class TCheckBox : public QCheckBox {
 public:
  using QCheckBox::QCheckBox;
  bool Checked() const { return isChecked(); }
};

// A one-line edit; its text as bytes. Inserted text keeps its first line only.
class TEdit : public QLineEdit {
 public:
  explicit TEdit(QWidget* parent = nullptr) : QLineEdit(parent) {
    setValidator(new FirstLineValidator(this));
  }
  AnsiString Text() const { return EncodeText(text()); }
};
