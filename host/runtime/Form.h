// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include <QList>
#include <QSize>
#include <QString>
#include <QWidget>

class QMoveEvent;
class QResizeEvent;
class QShowEvent;

// A window as the platform's forms are: laid out from a definition given in
// design pixels, which scale with the text height of the form's font; sized by
// its outer size, frame included; kept on its screen when it opens (see
// FitOnScreen); and told of every resize once its definition
// is loaded. A form class places its controls and assigns its handlers in its
// definition, then calls Loaded().
class TForm : public QWidget {
  Q_OBJECT

 public:
  explicit TForm(QWidget* parent = nullptr) : QWidget(parent) {}

  // The resize handler, called with the form as sender after every resize once
  // the form is loaded; an error in it goes to the error display. Empty: none.
  std::function<void(QObject* sender)> OnResize;

 protected:
  // From now on Scaled turns a length given at designTextHeight into one at
  // textHeight (that of the form's font). Until then lengths stay as given.
  // Never fails.
  void SetScale(int designTextHeight, int textHeight) {
    designTextHeight_ = designTextHeight;
    textHeight_ = textHeight;
  }
  // A design length at the form's text height, rounded down. Never fails.
  int Scaled(int designPixels) const { return designPixels * textHeight_ / designTextHeight_; }
  // Names the control, gives it its scaled place and size, and returns it. A
  // control that sizes itself to its caption (a label) does so there. Never
  // fails.
  template <typename Control>
  Control* Place(Control* control, const char* name, int left, int top, int width, int height);
  // Sizes the window; the size is the outer one, so once the window manager's
  // frame is known, the client area gives way to it. A form that never calls
  // it keeps the size Qt gives it. Never fails.
  void SetOuterSize(QSize outerSize);
  // Ends the loading of the definition: a control that later ones cover
  // wholly is hidden (see Stacking), and resizes from now on call OnResize.
  // Never fails.
  void Loaded();

  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void moveEvent(QMoveEvent* e) override;

 private:
  void FitOuterSize();
  // Moves, then shrinks, the window until it lies wholly, frame included, in
  // its screen's available area. Called when it opens and once its frame is
  // known; a window the user moves is left where it is.
  void KeepOnScreen();

  bool loaded_ = false;
  QList<QWidget*> containers_;  // the parents of the placed controls
  int designTextHeight_ = 1;
  int textHeight_ = 1;
  QSize outerSize_;
  bool outerSizeFitted_ = false;
};

template <typename Control>
Control* TForm::Place(Control* control, const char* name, int left, int top, int width,
                      int height) {
  control->setObjectName(QString::fromLatin1(name));
  if (!containers_.contains(control->parentWidget()))
    containers_.append(control->parentWidget());
  control->setGeometry(Scaled(left), Scaled(top), Scaled(width), Scaled(height));
  if constexpr (requires { control->FitCaption(); })
    control->FitCaption();
  return control;
}
