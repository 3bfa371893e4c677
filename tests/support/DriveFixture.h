// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <string>
#include <string_view>

// A fresh folder for one test, mapped as drive C: and made the working
// directory. Everything below it is removed at the end, however deep or locked.
// Throws std::runtime_error when the folder cannot be made or entered.
class DriveFixture {
 public:
  DriveFixture();
  ~DriveFixture();
  DriveFixture(const DriveFixture&) = delete;
  DriveFixture& operator=(const DriveFixture&) = delete;

  const std::string& Root() const { return root_; }
  std::string Path(std::string_view relative) const { return root_ + "/" + std::string(relative); }

  void Dir(std::string_view relative, unsigned mode = 0755) const;
  void File(std::string_view relative, std::string_view bytes = "", unsigned mode = 0644) const;
  void Link(std::string_view relative, std::string_view target) const;
  void Fifo(std::string_view relative) const;
  // A chain of `levels` directories named `name` below `relative`, made by
  // relative calls so that it may exceed PATH_MAX. Returns the number of bytes
  // of the deepest directory's path.
  size_t Chain(std::string_view relative, const std::string& name, int levels) const;
  // Removes a chain made by Chain below the root with two descriptors at a
  // time, which the removal at the end cannot do for thousands of levels.
  // Leaves what it cannot remove to that removal.
  void RemoveChain(const std::string& name) const;

 private:
  std::string root_;
};

// Runs body with the effective user switched to nobody when the test runs as
// root, so that permissions apply. Returns false when that switch is impossible.
bool AsUnprivilegedUser(const std::function<void()>& body);

// Gives this process mounts of its own, so that the mounts a test makes vanish
// with it. Call it first in main, before any thread starts. Returns false when
// the process may not mount.
bool EnterPrivateMountNamespace();
