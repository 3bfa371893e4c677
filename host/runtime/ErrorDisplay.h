// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include "host/base/AnsiString.h"
#include "host/base/Exceptions.h"

// The text shown for an error message: a "." is appended when the message is
// not empty and its last character's code is greater than ".". Never fails.
AnsiString ErrorDisplayText(const AnsiString& message);

// The application title for a program file: its name without directory, cut at
// the first ".", every character after the first in lower case. Never fails.
QString ApplicationTitle(const QString& programFile);

// The default error display: a stop box with the error's text as plain text (a
// file name that looks like markup shows as typed), captioned with the
// application title. An EAbort shows nothing.
void ShowException(const Exception& error);

// Shows the error being handled; call it only inside a catch block. Errors that
// are not the platform's are shown by their description. Never throws.
void HandleCurrentException() noexcept;
