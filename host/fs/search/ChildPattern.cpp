// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/fs/search/ChildPattern.h"

#include "host/fs/search/SearchState.h"

namespace {

// Whether text is the directory that search reads: its names matched from the
// end up the chain of searches, so no search keeps a whole path.
bool IsDirectoryOf(std::string_view text, const SearchState* search) {
  for (; search->parent; search = search->parent) {
    const std::string_view name = search->name;
    if (text.size() <= name.size() || !text.ends_with(name) ||
        text[text.size() - name.size() - 1] != '\\') {
      return false;
    }
    text.remove_suffix(name.size() + 1);
    if (search->parent->atDriveRoot)
      text = std::string_view(text.data(), text.size() + 1);  // a root keeps its "\"
  }
  return text == search->name;
}

// Whether name can be a subdirectory's name in a path.
bool IsChildName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('\\') == std::string_view::npos;
}

}  // namespace

std::optional<std::string> ChildOfSearch(const AnsiString& pattern, const SearchState* search) {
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
  const std::string_view parent = directory.substr(0, search->atDriveRoot ? cut + 1 : cut);
  if (!IsDirectoryOf(parent, search))
    return std::nullopt;
  return std::string(directory.substr(cut + 1));
}
