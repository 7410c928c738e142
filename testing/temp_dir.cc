/*
 * Makes a uniquely named folder under /tmp, builds paths inside it, lists its entries, and deletes
 * the whole tree on destruction.
 */
#include "testing/temp_dir.h"

#include <dirent.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

#include "mobile/base/logging.h"

namespace testing_support {
namespace {

// A nonzero result from remove stops the nftw walk, which leaves the remaining entries in place.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

}  // namespace

TempDir::TempDir() {
  // mkdtemp overwrites the six X characters in place, so the template must be a writable array.
  char name[] = "/tmp/marvostelquinar_dirXXXXXX";
  CHECK(mkdtemp(name) != nullptr);
  path_ = name;
}

// FTW_DEPTH visits a folder after its contents, since remove fails on a non-empty folder; FTW_PHYS
// keeps the walk from following symbolic links.
TempDir::~TempDir() { nftw(path_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); }

std::string TempDir::File(const std::string& name) const { return path_ + "/" + name; }

std::vector<std::string> TempDir::Names() const {
  std::vector<std::string> names;
  DIR* dir = opendir(path_.c_str());
  CHECK(dir != nullptr);
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  // readdir promises no order, so sorting is what makes the result repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace testing_support
