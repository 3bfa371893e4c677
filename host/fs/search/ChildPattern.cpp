// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/fs/search/ChildPattern.h"

#include "host/fs/search/SearchLevel.h"

namespace {

// Whether name can be a subdirectory's name in a path.
bool IsChildName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('\\') == std::string_view::npos;
}

}  // namespace

std::optional<std::string> ChildOfSearch(const AnsiString& pattern, const SearchLevel* search) {
  if (!search)
    return std::nullopt;
  // The search's pattern is its directory with the last "\\", then "*.*"; a
  // subdirectory's is that directory, a name and kPatternTail.
  const AnsiString& own = search->pattern;
  if (const auto appended = pattern.AppendedTo(own, own.size() - (kPatternTail.size() - 1))) {
    std::string_view name = *appended;
    if (!name.ends_with(kPatternTail))
      return std::nullopt;
    name.remove_suffix(kPatternTail.size());
    return IsChildName(name) ? std::optional<std::string>(name) : std::nullopt;
  }
  std::string_view directory = std::string_view(pattern);
  directory.remove_suffix(kPatternTail.size());
  const size_t cut = directory.rfind('\\');
  if (cut == std::string_view::npos || !IsChildName(directory.substr(cut + 1)))
    return std::nullopt;
  // The search's directory as its own pattern spells it, which is how the
  // walk spelled each level on the way down: a root keeps its "\\".
  const std::string_view parent = directory.substr(0, search->atDriveRoot ? cut + 1 : cut);
  std::string_view searched = own;
  searched.remove_suffix(kPatternTail.size() - (search->atDriveRoot ? 1 : 0));
  if (parent != searched)
    return std::nullopt;
  return std::string(directory.substr(cut + 1));
}
