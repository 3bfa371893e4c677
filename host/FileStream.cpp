#include "FileStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "Drives.h"
#include "Exceptions.h"

namespace {

constexpr size_t kBufferSize = 1 << 16;
constexpr int kMaxLinks = 40;

[[noreturn]] void CreateError(const AnsiString& fileName) {
  throw EFCreateError("Datei " + fileName + " kann nicht erstellt werden");
}

[[noreturn]] void WriteError() {
  throw EWriteError("Stream-Schreibfehler");
}

// The path a chain of symbolic links ends at (the path itself when it is none).
std::string FollowLinks(std::string path) {
  for (int hop = 0; hop < kMaxLinks; ++hop) {
    std::string target(4096, '\0');
    const ssize_t n = readlink(path.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<size_t>(n) >= target.size())
      return path;
    target.resize(static_cast<size_t>(n));
    path = target.starts_with('/') ? target : path.substr(0, path.rfind('/') + 1) + target;
  }
  return path;
}

// A new file beside target, readable and writable as the umask allows; its
// name starts with a dot so that no listing of the folder shows it in passing.
int CreateBeside(const std::string& target, std::string& created) {
  const size_t slash = target.rfind('/');
  static std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%016llx~", static_cast<unsigned long long>(random()));
    created = target.substr(0, slash + 1) + "." + target.substr(slash + 1) + suffix;
    const int fd = open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST)
      return fd;
  }
  return -1;
}

}  // namespace

TFileStream::TFileStream(const AnsiString& fileName) {
  const auto host = HostPathOf(fileName);
  if (!host)
    CreateError(fileName);
  target_ = FollowLinks(*host);
  struct stat existing {};
  const bool exists = stat(target_.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode))
    CreateError(fileName);

  if (exists && !S_ISREG(existing.st_mode)) {
    // Devices and FIFOs are written in place; a FIFO nobody reads fails at once.
    regular_ = false;
    fd_ = open(target_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0)
      CreateError(fileName);
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    return;
  }
  fd_ = CreateBeside(target_, temporary_);
  if (fd_ >= 0) {
    if (exists) {
      fchmod(fd_, existing.st_mode & 07777);
      if (fchown(fd_, existing.st_uid, existing.st_gid) != 0) {
        // Only the owner can give a file away; the new one stays ours.
      }
    }
    return;
  }
  temporary_.clear();
  if (exists)
    fd_ = open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd_ < 0)
    CreateError(fileName);
}

TFileStream::~TFileStream() {
  if (fd_ >= 0)
    close(fd_);
  if (!temporary_.empty())
    unlink(temporary_.c_str());
}

void TFileStream::WriteBuffer(const void* buffer, size_t count) {
  if (fd_ < 0)
    WriteError();
  buffer_.append(static_cast<const char*>(buffer), count);
  if (buffer_.size() >= kBufferSize)
    Flush();
}

void TFileStream::Flush() {
  size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t n = write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      WriteError();
    done += static_cast<size_t>(n);
  }
  buffer_.clear();
}

void TFileStream::Close() {
  if (fd_ < 0)
    WriteError();
  Flush();
  const bool synced = !regular_ || fsync(fd_) == 0;
  const bool closed = close(fd_) == 0;
  fd_ = -1;
  if (!synced || !closed)
    WriteError();
  if (temporary_.empty())
    return;
  if (rename(temporary_.c_str(), target_.c_str()) != 0)
    WriteError();
  temporary_.clear();
}
