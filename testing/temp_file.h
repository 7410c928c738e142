// A file in /tmp holding the given bytes, removed when this goes away.
#ifndef TESTING_TEMP_FILE_H_
#define TESTING_TEMP_FILE_H_

#include <string>

namespace testing_support {

class TempFile {
 public:
  // Aborts when the file cannot be created or written in full.
  explicit TempFile(const std::string& contents);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace testing_support

#endif  // TESTING_TEMP_FILE_H_
