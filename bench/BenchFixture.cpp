// SPDX-License-Identifier: GPL-3.0-or-later
#include "BenchFixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

// Builds a directory tree and a flat folder of empty files once per size, then reuses them.
// MakeBenchFixture first looks for a stamp file that holds the directory count; without a readable
// count it wipes the folder and builds it again. The stamp is written last, so a build that was
// interrupted is redone by the next run. Files and directories are created relative to open
// directory descriptors, and a failed creation ends the program through Fail.
[[noreturn]] void Fail(const std::string& what) {
  std::perror(what.c_str());
  std::exit(1);
}

void MakeFile(int dir, const std::string& name) {
  const int fd = openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0)
    Fail("create " + name);
  close(fd);
}

// Names with mixed case, every hundredth a dot name.
std::string Name(std::mt19937& random, const char* stem, long serial) {
  static const char* const cases[] = {"",     "Mixed", "UPPER",  "lower",
                                      "Zeta", "alpha", "_under", "b-c"};
  std::string name = (serial % 100 == 7 ? "." : "") + std::string(cases[random() % 8]) + stem +
                     std::to_string(serial);
  return name;
}

// Returns the number of directories made below dir, without dir itself or the symbolic links: with
// levels at 2 that is 10 + 10 * 10 = 110. The shared serial keeps names distinct, and one
// descriptor stays open per level of recursion.
long MakeTree(int dir, int levels, std::mt19937& random, long& serial) {
  long made = 0;
  for (int f = 0; f < 3; ++f)
    MakeFile(dir, Name(random, "file", serial++) + ".txt");
  if (levels == 0)
    return made;
  for (int i = 0; i < 10; ++i) {
    const std::string name = Name(random, "Dir", serial++);
    if (mkdirat(dir, name.c_str(), 0755) != 0)
      Fail("mkdir " + name);
    ++made;
    // The link leads to the folder above dir, so a walker that followed links would go round in
    // circles.
    if (serial % 997 == 0 && symlinkat("..", dir, (name + "-link").c_str()) != 0)
      Fail("symlink");
    const int child = openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (child < 0)
      Fail("open " + name);
    made += MakeTree(child, levels - 1, random, serial);
    close(child);
  }
  return made;
}

long CountedFromStamp(const std::string& stamp) {
  FILE* in = std::fopen(stamp.c_str(), "r");
  long n = -1;
  if (in) {
    if (std::fscanf(in, "%ld", &n) != 1)
      n = -1;
    std::fclose(in);
  }
  return n;
}

}  // namespace

BenchFixture MakeBenchFixture(const std::string& base, int levels, long fileCount) {
  BenchFixture f;
  const std::string root =
      base + "/levels" + std::to_string(levels) + "-files" + std::to_string(fileCount);
  f.tree = root + "/tree";
  f.files = root + "/files";
  f.fileCount = fileCount;
  const std::string stamp = root + ".complete";
  f.directories = CountedFromStamp(stamp);
  if (f.directories >= 0)
    return f;

  std::fprintf(stderr, "making the fixture in %s (once)\n", root.c_str());
  if (std::system(
          ("rm -rf '" + root + "' && mkdir -p '" + f.tree + "' '" + f.files + "'").c_str()) != 0) {
    Fail("mkdir " + root);
  }
  // The fixed seed and a serial starting at zero give the same names in every rebuild.
  std::mt19937 random(42);
  long serial = 0;
  const int tree = open(f.tree.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  f.directories = MakeTree(tree, levels, random, serial);
  close(tree);
  const int files = open(f.files.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (long i = 0; i < fileCount; ++i)
    MakeFile(files, Name(random, "file", i) + ".dat");
  close(files);
  FILE* out = std::fopen(stamp.c_str(), "w");
  if (!out)
    Fail("write " + stamp);
  std::fprintf(out, "%ld\n", f.directories);
  std::fclose(out);
  return f;
}
