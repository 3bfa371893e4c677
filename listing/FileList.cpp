// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Form1.h"
#include "host/fs/search/DirectorySearch.h"

// Appends every entry that is not a plain directory, in the file system's
// order, then puts the prefix before each listed line (never the three header
// lines above them).
void TForm1::AddFiles(const AnsiString& path, TMemo* memo) {
  TSearchRec sr;
  if (FindFirst(path + "*.*", faAnyFile, sr) != 0)
    return;
  do {
    if (sr.Attr != faDirectory)
      memo->Lines().Add(sr.Name);
  } while (FindNext(sr) == 0);
  FindClose(sr);
  // One pass over the lines: nothing can change the prefix while this runs.
  if (ChkPrefix->Checked())
    memo->Lines().PrefixFrom(3, EdiPrefix->Text());
}
