// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

#include "host/runtime/ErrorDisplay.h"
#include "host/runtime/OverrideCursor.h"

// Runs one event handler. An error that escapes it ends the handler and goes to
// the default error display; nothing unwinds into Qt, which does not allow it.
template <typename Body>
void RunHandler(Body&& body) noexcept {
  try {
    body();
  } catch (...) {
    HandleCurrentException();
  }
}

// Connects a signal to a form's handler (void Handler(QObject* sender)) through
// RunHandler. Every handler of the program is connected this way. The window
// answers nothing while a handler runs (a listing or a save can take long), so
// the busy cursor shows until it returns or fails, and is gone before an error
// is shown.
template <typename Sender, typename Signal, typename Form>
QMetaObject::Connection ConnectHandler(Sender* sender, Signal signal, Form* form,
                                       void (Form::*handler)(QObject*)) {
  return QObject::connect(sender, signal, form, [sender, form, handler] {
    RunHandler([&] {
      const OverrideCursor busy(Qt::WaitCursor);
      (form->*handler)(sender);
    });
  });
}
