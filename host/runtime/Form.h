// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include <QElapsedTimer>
#include <QList>
#include <QRect>
#include <QString>
#include <QWidget>

class QResizeEvent;
class QShowEvent;
class QTimer;

// A window as the platform's forms are: laid out from a definition given in
// design pixels, which scale with the text height of the form's font; placed
// by its outer rectangle, frame included, wholly on its screen when it opens
// (see PlaceOnScreen); and told of every resize once its definition is loaded.
// A form class places its controls and assigns its handlers in its
// definition, then calls Loaded().
class TForm : public QWidget {
  Q_OBJECT

 public:
  explicit TForm(QWidget* parent = nullptr);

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
  // The window's place on the screen and its size, both of the outer
  // rectangle that the window manager's frame adds to the client area. A form
  // that never calls it keeps the place and size Qt gives it. Never fails.
  void SetOuterPlace(const QRect& outer);
  // Ends the loading of the definition: a control that later ones cover
  // wholly is hidden (see Stacking), and resizes from now on call OnResize.
  // Never fails.
  void Loaded();

  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  // Places the window when it is first shown: at its outer place where that
  // fits the screen's available area, otherwise moved, then shrunk, onto it
  // (ClientPlaceOnScreen). A window manager's frame is known only once the
  // window is mapped and framed; until then the window is placed as if it
  // had none, and once more as soon as the frame is known (AwaitFrame). After
  // that, and in any case a few seconds after it was first shown, it stays
  // where the user puts it, also when it is shown again after being
  // minimised. Returns whether the place is final: the frame was known, or
  // there is nothing to place.
  bool PlaceOnScreen();
  // Looks for the frame while the window waits for it.
  void AwaitFrame();

  bool loaded_ = false;
  QList<QWidget*> containers_;  // the parents of the placed controls
  int designTextHeight_ = 1;
  int textHeight_ = 1;
  QRect outerPlace_;
  bool shown_ = false;
  QTimer* frameWait_;
  QElapsedTimer sinceShown_;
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
