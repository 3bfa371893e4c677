// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>

// The private file that takes a regular target's place once every new byte is
// in it, so that a failed save leaves the target as it was.
class FileReplacement {
 public:
  // A new file beside the regular file open as target (with the status st),
  // private from its creation (mode 0600). It has no name where the file system
  // allows (O_TMPFILE) until Commit(); else a short name that fits beside any
  // target name, removed if SIGTERM, SIGINT or SIGHUP ends the program before
  // the rename. Returns null, and leaves nothing behind, when
  // replacing the target would lose something or is not possible: it has more
  // than one link, another owner or extended attributes (ACLs among them), its
  // name in its folder cannot be found, or the folder takes no new file of the
  // target's group.
  static std::unique_ptr<FileReplacement> Beside(int target, const struct stat& st);
  // Without a successful Commit, removes the new file. Never throws.
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // The new file, open for writing.
  int Fd() const { return fd_; }

  // Gives the new file the target's mode, syncs it, names it if it has no name,
  // renames it over the target's name and syncs the folder. Returns false when
  // a step fails; up to the rename the target keeps its old bytes, and the new
  // file goes with this object.
  bool Commit();

 private:
  FileReplacement(int folder, std::string name, mode_t mode);

  int folder_;
  std::string name_;       // the target's name in folder_
  std::string temporary_;  // the new file's name in folder_ while it has one
  mode_t mode_;
  int fd_ = -1;
};
