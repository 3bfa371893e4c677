// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>

#include "host/base/AnsiString.h"
#include "host/fs/search/AttributeBits.h"

struct SearchLevel;

// The attribute word of the entry a search stands on. Bits that the directory
// read leaves open (read-only, a link's target type, a mount root) are read from
// the file system only when a question needs them, so comparing a file's word
// with faDirectory costs nothing. Valid until the search moves on or closes;
// bits that cannot be read then count as clear.
class AttributeWord {
 public:
  // Whether the word equals word. Not a plain comparison: where the directory
  // read leaves it open (is a subdirectory read-only, a mount root?), the
  // entry is opened without following a link and classified from what was
  // opened, by the walk's thread or a worker ahead of it, and a FindFirst into
  // that entry next reads the very directory so opened. So the listing's
  // `sr.Attr == faDirectory` costs one opening per subdirectory, and usually
  // none on the walk's own thread.
  bool operator==(int word);
  // The given bits of the word; may read the file system as == does.
  int operator&(int bits);
  // The whole word; may read the file system as == does.
  int Value();

 private:
  friend struct TSearchRec;
  friend int FindFirst(const AnsiString& Path, int Attr, struct TSearchRec& F);
  friend int FindNext(struct TSearchRec& F);
  friend void FindClose(struct TSearchRec& F);
  AttributeWord() = default;
  AttributeWord(const AttributeWord&) = default;
  AttributeWord& operator=(const AttributeWord&) = default;
  // Settles what opening the entry as a subdirectory tells, reading nothing
  // more than that. Throws as Value.
  void Refine();

  int settledMask_ = ~0;  // bits whose value is known
  int settledBits_ = 0;   // their values
  SearchLevel* level_ = nullptr;
};

// One entry of a directory search, and the open search itself. Move-only; an
// open search is closed when its record is destroyed.
struct TSearchRec {
  TSearchRec();
  TSearchRec(TSearchRec&&) noexcept;
  TSearchRec& operator=(TSearchRec&&) noexcept;
  ~TSearchRec();

  AnsiString Name;     // without path, in the drive form
  AttributeWord Attr;  // see AttributeWord
  // The low 32 bits of the size; read from the file system on first use. 0
  // when it cannot be read.
  uint32_t Size();
  // The last-write time in local time, date in the high 16 bits and time in the
  // low 16 bits; read from the file system on first use. 0 when it cannot be
  // read.
  uint32_t Time();

  std::unique_ptr<SearchLevel> FindHandle;
};

// Searches opened one inside another form a walk, whose state lives in this
// module for the whole process: the open searches, innermost last, and the
// worker threads that read the walk's next directories ahead of it, on every
// core. FindFirst on a pattern that names a subdirectory of the innermost
// open search enters it through that search (the very directory classified,
// never a link, never a mount root); any other pattern opens an outermost
// search, which starts a walk. A walk holds the descriptors it needs within
// its budget (half the soft RLIMIT_NOFILE); when that or the process runs
// out, the workers and outer searches give theirs up and take them back as
// needed. FindClose takes a search out of the walk. Only one thread may
// search at a time.
//
// Opens a search on Path, a drive path ending in "\*.*", and yields its first
// entry not passed over by the mask: an entry is passed over when its word has
// a bit in common with (NOT Attr) AND 30. Entries come in the file system's
// order; "." and ".." come back like others except at a drive root. Returns 0
// with the search open, or an errno value with no search open when the
// directory cannot be opened or read or holds no such entry.
int FindFirst(const AnsiString& Path, int Attr, TSearchRec& F);

// Moves to the next entry not passed over. Returns 0, or an errno value when
// there is none left or reading failed (the search stays open until FindClose).
int FindNext(TSearchRec& F);

// Closes the search; does nothing when none is open. Never fails.
void FindClose(TSearchRec& F);

// How walks read ahead in a test: as the program runs (one worker for each
// core beside the walk's own thread, more while reads wait), or, whether or
// not reads wait, with as many workers as where they wait for a disk, or as
// on a network share, the most a walk starts. So tests on a cached file
// system run many workers too.
enum class TestReadAhead { kAsTheProgramRuns, kAsOnADisk, kAsOnAShare };

// Test seam: makes later walks read ahead as readAhead says. Never fails.
void SetTestReadAhead(TestReadAhead readAhead);

// Test seam: makes walks read with plain system calls alone (true), as where
// the kernel has no io_uring or openat2, or refuses them, or with what the
// kernel has (false, as the program runs). Never fails.
void SetPlainSystemCalls(bool plain);
