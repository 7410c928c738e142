// A fresh folder in /tmp, removed with everything in it when this goes away.
#ifndef TESTING_TEMP_DIR_H_
#define TESTING_TEMP_DIR_H_

#include <string>
#include <vector>

namespace testing_support {

class TempDir {
 public:
  // Aborts when the folder cannot be made.
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name.
  std::string File(const std::string& name) const;
  // The names of the entries directly in the folder, sorted.
  std::vector<std::string> Names() const;

 private:
  std::string path_;
};

}  // namespace testing_support

#endif  // TESTING_TEMP_DIR_H_
