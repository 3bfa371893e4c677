// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/base/AnsiString.h"

struct SearchLevel;

// What every pattern ends in: the last "\\" of the directory and "*.*".
constexpr std::string_view kPatternTail = "\\*.*";

// The name (drive form) of the subdirectory of search's directory that
// pattern (a drive path ending in kPatternTail) names, if it names one. A
// pattern built from search's own, as a walk builds it, is told by how it was
// built, at the cost of the name alone; any other is compared byte by byte
// with the search's own pattern, which spells the directory as the walk did
// on its way down. Nothing when search is null. Throws std::bad_alloc.
std::optional<std::string> ChildOfSearch(const AnsiString& pattern, const SearchLevel* search);
