/*
 * Writes the given bytes to a uniquely named file in /tmp, closes it, and keeps only the path,
 * which the destructor unlinks.
 */
#include "testing/temp_file.h"

#include <unistd.h>

#include <cstdlib>

#include "mobile/base/logging.h"

namespace testing_support {

TempFile::TempFile(const std::string& contents) {
  char name[] = "/tmp/marvostelquinar_testXXXXXX";
  const int fd = mkstemp(name);
  CHECK(fd >= 0);
  path_ = name;
  size_t written = 0;
  while (written < contents.size()) {
    // write may take fewer bytes than asked, so each round resumes at the count so far; empty
    // contents skip the loop.
    const ssize_t n = write(fd, contents.data() + written, contents.size() - written);
    CHECK(n > 0);
    written += static_cast<size_t>(n);
  }
  CHECK(close(fd) == 0);
}

TempFile::~TempFile() { unlink(path_.c_str()); }

}  // namespace testing_support
