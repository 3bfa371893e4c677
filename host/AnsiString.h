#pragma once

#include <string>

// Texts of the program are 8-bit byte strings in the system code page (UTF-8 on
// this host). They keep the bytes a file system returned, so every name survives
// the views and the saved files unchanged.
using AnsiString = std::string;
