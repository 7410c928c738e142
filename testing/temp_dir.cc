#include "testing/temp_dir.h"

#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>

#include "mobile/base/logging.h"

namespace testing_support {
namespace {

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

}  // namespace

TempDir::TempDir() {
  char name[] = "/tmp/marvostelquinar_dirXXXXXX";
  CHECK(mkdtemp(name) != nullptr);
  path_ = name;
}

TempDir::~TempDir() { nftw(path_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); }

std::string TempDir::File(const std::string& name) const { return path_ + "/" + name; }

}  // namespace testing_support
