// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/fs/Drives.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "host/fs/DriveNames.h"
#include "host/fs/DrivePaths.h"
#include "host/fs/MountTable.h"
#include "host/fs/PosixDirectory.h"

namespace {

struct DriveState {
  DriveTable table;
  std::array<AnsiString, kDriveCount> current;  // drive paths; empty for unmapped drives
  AnsiString working;                           // the working directory as it was entered
};

DriveState& State() {
  static DriveState state = [] {
    DriveState s;
    s.table.roots[kDriveC] = "/";
    return s;
  }();
  return state;
}

std::string ReadWorkingDirectory() {
  // getcwd allocates the buffer itself here, so it must be released with free. On failure the
  // pointer is null and free is not called, which leaves errno as getcwd set it for
  // GetCurrentDirectory to test.
  std::unique_ptr<char, decltype(&free)> cwd(getcwd(nullptr, 0), &free);
  return cwd ? std::string(cwd.get()) : std::string();
}

// Makes the directory at a host path the working directory. Returns false,
// changing nothing, when it cannot be entered.
bool EnterHostDirectory(const std::string& host) {
  // O_PATH asks for no read permission on the directory, so one that may be searched but not
  // listed can still be entered.
  const int fd = OpenDirectory(host, O_PATH);
  if (fd < 0)
    return false;
  const bool entered = fchdir(fd) == 0;
  close(fd);
  return entered;
}

// The parent of an absolute drive path; a root is its own parent.
AnsiString ParentOf(const AnsiString& path) {
  DrivePathParts parts = SplitDrivePath(path);
  if (!parts.names.empty())
    parts.names.pop_back();
  return JoinDrivePath(parts.drive, parts.names);
}

// Enters the nearest existing ancestor of a drive path that has vanished, or
// the drive's root. Returns whether one could be entered.
bool EnterNearestAncestor(AnsiString path) {
  for (;;) {
    const AnsiString parent = ParentOf(path);
    const std::optional<std::string> host = HostPathOf(parent);
    if (host && EnterHostDirectory(*host))
      return true;
    // The test comes after the attempt so that the root is tried too. From "D:\a\b" the loop tries
    // "D:\a", then "D:\", and gives up once the parent no longer changes.
    if (parent == path)
      return false;
    path = parent;
  }
}

// Records the working directory, just entered, as its drive's current one.
AnsiString RecordWorkingDirectory() {
  DriveState& s = State();
  // The path is read back from the system, so it has symbolic links resolved and can differ from
  // the one asked for. Outside every mapped root, working becomes empty and the drives keep their
  // current directories.
  s.working = DrivePathOf(ReadWorkingDirectory()).value_or(AnsiString());
  if (!s.working.empty())
    s.current[DriveOf(s.working)] = s.working;
  return s.working;
}

}  // namespace

DriveTable DefaultDriveTable() {
  std::ifstream mounts("/proc/self/mountinfo");
  std::ostringstream text;
  text << mounts.rdbuf();
  return DriveTableOfMounts(text.str());
}

void InstallDriveTable(const DriveTable& table) {
  DriveState& s = State();
  s.table = table;
  for (int i = 0; i < kDriveCount; ++i)
    s.current[i] = s.table.roots[i].empty() ? AnsiString() : DriveRoot(i);
  // This must follow both steps above: it looks the directory up in the new table, and the loop
  // would otherwise overwrite the entry it sets.
  RecordWorkingDirectory();
}

std::optional<AnsiString> ExpandDrivePath(const AnsiString& path) {
  DriveState& s = State();
  DrivePathParts given = SplitDrivePath(path);
  AnsiString base;
  if (given.drive >= 0) {
    if (s.table.roots[given.drive].empty())
      return std::nullopt;
    base = given.fromRoot ? DriveRoot(given.drive) : s.current[given.drive];
  } else {
    // This call may change the working directory when it has vanished. It cannot recurse
    // endlessly, because the ancestors it tries carry a drive letter and take the branch above.
    base = GetCurrentDirectory();
    if (base.empty())
      return std::nullopt;
  }
  DrivePathParts out = SplitDrivePath(base);
  // For "\a" the base supplies only the drive; its names must not be kept.
  if (given.fromRoot)
    out.names.clear();
  for (AnsiString& name : given.names) {
    if (name == ".")
      continue;
    if (name == "..") {
      // At the root ".." has no effect. With "C:\home\me" as base, "..\x\.\y" becomes
      // "C:\home\x\y".
      if (!out.names.empty())
        out.names.pop_back();
      continue;
    }
    out.names.push_back(std::move(name));
  }
  return JoinDrivePath(out.drive, out.names);
}

std::optional<std::string> HostPathOf(const AnsiString& drivePath) {
  const std::optional<AnsiString> full = ExpandDrivePath(drivePath);
  if (!full)
    return std::nullopt;
  const DrivePathParts parts = SplitDrivePath(*full);
  std::string host = State().table.roots[parts.drive];
  for (const AnsiString& part : parts.names) {
    const std::optional<std::string> name = HostNameOf(part);
    if (!name)
      return std::nullopt;
    // The root "/" already ends in a separator, while one such as "/mnt/usb" needs it added.
    if (host.back() != '/')
      host += '/';
    host += *name;
  }
  return host;
}

std::optional<AnsiString> DrivePathOf(const std::string& hostPath) {
  const DriveTable& table = State().table;
  int best = -1;
  for (int i = 0; i < kDriveCount; ++i) {
    const std::string& root = table.roots[i];
    // Only a strictly longer root can replace the best one, so of two drives with the same root
    // the lower letter wins.
    if (root.empty() || (best >= 0 && root.size() <= table.roots[best].size()))
      continue;
    // A match must end at a whole name: "/mnt/usb" does not hold "/mnt/usb2". The root "/" needs
    // its own test because the character after it is already part of a name.
    const bool under = root == "/"
                           ? hostPath.starts_with('/')
                           : hostPath.starts_with(root) &&
                                 (hostPath.size() == root.size() || hostPath[root.size()] == '/');
    if (under)
      best = i;
  }
  if (best < 0)
    return std::nullopt;
  std::vector<AnsiString> names;
  // With "/mnt/usb" as the root of D:, "/mnt/usb/a" leaves "/a" and so gives "D:\a".
  for (const std::string_view name :
       HostPathNames(std::string_view(hostPath).substr(table.roots[best].size())))
    names.push_back(DriveNameOf(name));
  return JoinDrivePath(best, names);
}

bool SetCurrentDirectory(const AnsiString& path) {
  const std::optional<std::string> host = HostPathOf(path);
  bool entered = host && EnterHostDirectory(*host);
  // A drive named alone whose current directory has vanished stays reachable.
  if (!entered && path.size() == 2 && DriveOf(path) >= 0) {
    const AnsiString& current = State().current[DriveOf(path)];
    entered = !current.empty() && EnterNearestAncestor(current);
  }
  if (!entered)
    return false;
  RecordWorkingDirectory();
  return true;
}

AnsiString GetCurrentDirectory() {
  DriveState& s = State();
  const std::string host = ReadWorkingDirectory();
  // Only ENOENT, a removed directory, starts the search for an ancestor; after other failures the
  // result is empty and the process stays where it is.
  if (host.empty() && errno == ENOENT && !s.working.empty() && EnterNearestAncestor(s.working))
    return RecordWorkingDirectory();
  return DrivePathOf(host).value_or(AnsiString());
}

bool IsWorkingDirectory(const AnsiString& path) {
  const AnsiString& working = State().working;
  // The comparison is exact, so path must have the spelling and upper-case letter that DrivePathOf
  // gives.
  return !working.empty() && path == working;
}
