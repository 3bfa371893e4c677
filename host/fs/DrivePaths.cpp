// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/fs/DrivePaths.h"

namespace {

// The parts of text between separators, empty ones left out.
template <typename Part>
std::vector<Part> NamesBetween(std::string_view text, char separator) {
  std::vector<Part> names;
  // An index equal to the size is still a valid start for find and yields an empty part, which is
  // dropped. So a separator at the end adds no name: split at "\", the text "\a\\b\" gives "a" and
  // "b".
  for (size_t from = 0; from <= text.size();) {
    size_t end = text.find(separator, from);
    if (end == std::string_view::npos)
      end = text.size();
    if (end > from)
      names.emplace_back(text.substr(from, end - from));
    from = end + 1;
  }
  return names;
}

}  // namespace

AnsiString DriveRoot(int drive) {
  return AnsiString(1, static_cast<char>('A' + drive)) + ":\\";
}

int DriveOf(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' ? DriveIndex(path[0]) : -1;
}

DrivePathParts SplitDrivePath(std::string_view path) {
  DrivePathParts parts;
  parts.drive = DriveOf(path);
  // The prefix must go before the root test: "C:\a" leaves "\a", which starts at the root, while
  // "C:a" leaves "a", which does not.
  if (parts.drive >= 0)
    path.remove_prefix(2);
  parts.fromRoot = path.starts_with('\\');
  parts.names = NamesBetween<AnsiString>(path, '\\');
  return parts;
}

AnsiString JoinDrivePath(int drive, const std::vector<AnsiString>& names) {
  AnsiString path = DriveRoot(drive);
  for (size_t i = 0; i < names.size(); ++i) {
    // DriveRoot already ends in "\", so the first name follows it directly.
    if (i > 0)
      path += '\\';
    path += names[i];
  }
  return path;
}

AnsiString ChildDrivePath(const AnsiString& directory, std::string_view name) {
  return directory.back() == '\\' ? directory + name : directory + "\\" + name;
}

std::string_view WithoutTrailingSeparator(std::string_view path) {
  // Length 3 alone is not enough: "C:\" keeps its separator, but "ab\" names no drive and loses
  // it.
  const bool isRoot = path == "\\" || (path.size() == 3 && DriveOf(path) >= 0);
  if (path.ends_with('\\') && !isRoot)
    path.remove_suffix(1);
  return path;
}

std::vector<std::string_view> HostPathNames(std::string_view hostPath) {
  return NamesBetween<std::string_view>(hostPath, '/');
}
