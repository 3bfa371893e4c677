// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// A path to a folder that any UTF-8 text can hold, for a folder whose own path
// is not UTF-8 (Qt's file dialog decodes paths from UTF-8 and loses the other
// bytes): the folder's descriptor under /proc/self/fd, open while this lives.
class FolderAlias {
 public:
  // Opens hostFolder. Never fails; without /proc or the folder, Path() is
  // hostFolder itself.
  explicit FolderAlias(const std::string& hostFolder);
  ~FolderAlias();
  FolderAlias(const FolderAlias&) = delete;
  FolderAlias& operator=(const FolderAlias&) = delete;

  // The alias, or the folder's own path where it needs none. Never fails.
  const std::string& Path() const { return path_; }
  // A path under the alias as the same path under the folder's own path; any
  // other path as it is. Never fails.
  std::string Resolve(const std::string& path) const;

 private:
  std::string folder_;
  std::string path_;
  int fd_ = -1;
};
