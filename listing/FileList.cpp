// SPDX-License-Identifier: GPL-3.0-or-later
#include <string>
#include <string_view>

#include "app/Form1.h"
#include "host/fs/search/DirectorySearch.h"

// Appends every entry that is not a plain directory, in the file system's
// order, with the prefix before each listed line (never the three header
// lines above them). Each line goes to the view whole as it is found, so the
// view takes the list while the rest is read; the prefix is read once.
void TForm1::AddFiles(const AnsiString& path, TMemo* memo) {
  TSearchRec sr;
  if (FindFirst(path + "*.*", faAnyFile, sr) != 0)
    return;
  const std::string prefix = ChkPrefix->Checked() ? std::string(EdiPrefix->Text()) : std::string();
  std::string line = prefix;
  do {
    if (sr.Attr != faDirectory) {
      line.resize(prefix.size());
      line += std::string_view(sr.Name);
      memo->Lines().Add(line);
    }
  } while (FindNext(sr) == 0);
  FindClose(sr);
}
