#pragma once

#include <cstddef>
#include <string>

#include "AnsiString.h"

// A file created anew for writing. A failed save never destroys what the file
// held before: the bytes go to a new file beside a regular target, which takes
// the target's place (keeping its permissions; a symbolic link keeps pointing
// at it) only in Close(). A target that exists and is not a regular file (a
// device, a FIFO) is written in place and never replaced; where no file can be
// made beside a regular target, it is emptied and written in place.
class TFileStream {
 public:
  // Creates the file for a drive path. Throws EFCreateError ("Datei %s kann
  // nicht erstellt werden" with the path as given) when it cannot be created or
  // opened; nothing is written then.
  explicit TFileStream(const AnsiString& fileName);
  // Without a successful Close(), discards the new file: the target keeps its
  // old contents. Never throws.
  ~TFileStream();
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  // Writes all count bytes. Throws EWriteError ("Stream-Schreibfehler") when
  // they cannot all be written.
  void WriteBuffer(const void* buffer, size_t count);
  // Flushes every byte to the disk and puts the file in place. Throws
  // EWriteError when that fails; the target then keeps its old contents.
  void Close();

 private:
  void Flush();

  int fd_ = -1;
  std::string target_;     // host path that receives the bytes in the end
  std::string temporary_;  // host path of the new file beside it, or empty when writing in place
  bool regular_ = true;    // whether fsync applies
  std::string buffer_;
};
