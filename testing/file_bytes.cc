/*
 * Moves whole files between disk and a std::string in binary mode, and aborts through CHECK when
 * an open, read or write fails.
 */
#include "testing/file_bytes.h"

#include <cstdio>

#include "mobile/base/logging.h"

namespace testing_support {

std::string ReadFile(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  CHECK(f != nullptr);
  std::string bytes;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0) bytes.append(chunk, n);
  // fread returns 0 both at the end of the file and on an error; only ferror tells them apart.
  CHECK(!ferror(f));
  fclose(f);
  return bytes;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  CHECK(f != nullptr);
  CHECK(fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
  // Buffered bytes may reach the file only during fclose, so its result counts too.
  CHECK(fclose(f) == 0);
}

}  // namespace testing_support
