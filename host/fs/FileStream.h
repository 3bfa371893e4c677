// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "host/base/AnsiString.h"

class FileReplacement;

// A file created for a save. It is opened as the platform's create opens it, so
// the kernel's access rules and link protection decide, but nothing is emptied
// before the new bytes are all there, the file keeps its identity, and no other
// user can read the new bytes of a private file at any moment:
// - a regular file that loses nothing by being replaced gets its bytes through
//   a private file beside it that takes its place in Close();
// - any other regular file is written in place once room for the new bytes is
//   reserved in it;
// - a FIFO or device is written in place without blocking, with a deadline.
class TFileStream {
 public:
  // Opens or creates the file for a drive path. Throws EFCreateError ("Datei %s
  // kann nicht erstellt werden" with the path as given) when the path names no
  // host file, the user may not write it or create it, a link on the way is
  // refused or loops, it is a directory, or it is a FIFO nobody reads. At most
  // a missing file is created empty; nothing else changes.
  explicit TFileStream(const AnsiString& fileName);
  // Without a successful Close(), discards what was written where it can: a
  // replaced or in-place target keeps its old bytes. Never throws.
  ~TFileStream();
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  // Takes count bytes. Throws EWriteError ("Stream-Schreibfehler") when they
  // cannot be written or the stream is closed.
  void WriteBuffer(const void* buffer, size_t count);
  // Writes every byte, syncs the file (and a replaced file's folder) and puts
  // the file in place. Throws EWriteError when any of that fails, or a FIFO's
  // reader stalls for a few seconds; a regular target then keeps its old bytes.
  void Close();

 private:
  enum class Way { Replace, InPlace, Stream };
  void Flush();

  int fd_ = -1;  // the target, as the platform's create opened it
  Way way_ = Way::InPlace;
  std::unique_ptr<FileReplacement> replacement_;
  std::string buffer_;  // in place: every byte until Close(); else up to a block
};
