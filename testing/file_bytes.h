// Whole-file reads and writes for tests.
#ifndef TESTING_FILE_BYTES_H_
#define TESTING_FILE_BYTES_H_

#include <string>

namespace testing_support {

// The file's bytes; aborts when it cannot be read.
std::string ReadFile(const std::string& path);
// Replaces the file's bytes; aborts when it cannot be written in full.
void WriteFile(const std::string& path, const std::string& bytes);

}  // namespace testing_support

#endif  // TESTING_FILE_BYTES_H_
