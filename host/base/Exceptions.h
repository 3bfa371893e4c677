// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <exception>

#include "host/base/AnsiString.h"

// The platform's errors. Handlers never catch them: the handler wrapper hands
// every escaping error to the default error display.
class Exception : public std::exception {
 public:
  explicit Exception(AnsiString message) : message_(std::move(message)) {}
  const AnsiString& Message() const { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }
  // The error's class name, as the fatal start-up box shows it.
  virtual const char* ClassName() const { return "Exception"; }

 private:
  AnsiString message_;
};

// A control refused to take another item, or the process ran out of file
// descriptors.
class EOutOfResources : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const override { return "EOutOfResources"; }
};

// The silent error: ends a handler and shows nothing.
class EAbort : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const override { return "EAbort"; }
};

// A file could not be created or opened.
class EFCreateError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const override { return "EFCreateError"; }
};

// Writing a stream fell short or failed.
class EWriteError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const override { return "EWriteError"; }
};
