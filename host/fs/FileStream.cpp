// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/fs/FileStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/base/Exceptions.h"
#include "host/fs/Drives.h"
#include "host/fs/FileReplacement.h"
#include "host/fs/FileWrites.h"

namespace {

// Save data collects in buffer_ and leaves by one of three routes, which the constructor picks
// from fstat and FileReplacement::Beside. The replacement and stream routes pass it on in blocks
// through Flush, while the in-place route holds everything until Close. A caller must end with
// Close, since destruction alone never moves a replacement over its target.
constexpr size_t kBlockSize = 1 << 16;

[[noreturn]] void CreateError(const AnsiString& fileName) {
  throw EFCreateError("Datei " + fileName + " kann nicht erstellt werden");
}

[[noreturn]] void WriteError() {
  throw EWriteError("Stream-Schreibfehler");
}

}  // namespace

TFileStream::TFileStream(const AnsiString& fileName) {
  const auto host = HostPathOf(fileName);
  if (!host)
    CreateError(fileName);
  // The platform's create, less the truncation: the kernel checks access, link
  // protection, loops, directories and read-only mounts. O_NONBLOCK makes a
  // FIFO nobody reads fail at once instead of blocking.
  fd_ = open(host->c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  struct stat st {};
  if (fd_ < 0 || fstat(fd_, &st) != 0) {
    if (fd_ >= 0)
      close(fd_);
    CreateError(fileName);
  }
  // way_ starts as InPlace, so a regular file that Beside turns down, such as one with two hard
  // links, keeps that route.
  if (!S_ISREG(st.st_mode))
    way_ = Way::Stream;
  else if ((replacement_ = FileReplacement::Beside(fd_, st)))
    way_ = Way::Replace;
}

TFileStream::~TFileStream() {
  if (fd_ >= 0)
    close(fd_);
}

void TFileStream::WriteBuffer(const void* buffer, size_t count) {
  if (fd_ < 0)
    WriteError();
  buffer_.append(static_cast<const char*>(buffer), count);
  // With 40000 bytes held, 30000 more make 70000, past 65536, and all 70000 go out together.
  if (way_ != Way::InPlace && buffer_.size() >= kBlockSize)
    Flush();
}

void TFileStream::Flush() {
  const bool written = way_ == Way::Replace
                           ? WriteAll(replacement_->Fd(), buffer_.data(), buffer_.size())
                           : WriteWithDeadline(fd_, buffer_.data(), buffer_.size());
  // Emptied even after a failure, so that a later Flush cannot send the same bytes twice.
  buffer_.clear();
  if (!written)
    WriteError();
}

void TFileStream::Close() {
  if (fd_ < 0)
    WriteError();
  if (way_ == Way::InPlace) {
    if (!OverwriteInPlace(fd_, buffer_.data(), buffer_.size()))
      WriteError();
    buffer_.clear();
  } else {
    Flush();
    if (way_ == Way::Replace && !replacement_->Commit())
      WriteError();
  }
  const bool closed = close(fd_) == 0;
  // Reset whatever close returned, so the destructor does not close the number again.
  fd_ = -1;
  if (!closed)
    WriteError();
}
