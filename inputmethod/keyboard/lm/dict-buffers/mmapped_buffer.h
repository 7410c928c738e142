// A private memory mapping of a whole file or a region of one, optionally
// writable (writes stay in the process and never reach the file). The
// descriptor stays open while the mapping lives.
#ifndef INPUTMETHOD_KEYBOARD_LM_DICT_BUFFERS_MMAPPED_BUFFER_H_
#define INPUTMETHOD_KEYBOARD_LM_DICT_BUFFERS_MMAPPED_BUFFER_H_

#include <cstdint>
#include <memory>

namespace keyboard {
namespace lm {

// The size of the file in bytes, or -1 when it cannot be opened, its status
// cannot be read, or it is not a regular file under 2 GiB.
int32_t GetFileSize(const char* path);

class MmappedBuffer {
 public:
  // Maps [offset, offset + size) of the file. Null after an ERROR line
  // ("DICT: ...") when the file cannot be opened, is not a regular file
  // under 2 GiB, does not hold the region, or cannot be mapped.
  static std::unique_ptr<MmappedBuffer> OpenFileRegion(const char* path, int32_t offset,
                                                       int32_t size, bool updatable);
  // Maps the whole file. Null without a log line when the file cannot be
  // opened or examined; a zero-length file gives a buffer without a mapping.
  static std::unique_ptr<MmappedBuffer> OpenBuffer(const char* path, bool updatable);

  // Maps [offset, offset + size) of an open descriptor whose file has
  // file_size bytes, taking the descriptor. Null after an ERROR line, with
  // the descriptor closed (and errno kept when mmap itself failed).
  static std::unique_ptr<MmappedBuffer> MapDescriptor(int file_descriptor, int64_t file_size,
                                                      int32_t offset, int32_t size, bool updatable);

  ~MmappedBuffer();
  MmappedBuffer(const MmappedBuffer&) = delete;
  MmappedBuffer& operator=(const MmappedBuffer&) = delete;

  // Writable only when is_updatable().
  uint8_t* data() const { return data_; }
  int32_t size() const { return size_; }
  bool is_updatable() const { return updatable_; }

 private:
  MmappedBuffer(uint8_t* data, int32_t size, void* mapping_start, int32_t mapping_length,
                int file_descriptor, bool updatable);

  uint8_t* data_;
  int32_t size_;
  void* mapping_start_;
  int32_t mapping_length_;  // 0: no mapping and no descriptor
  int file_descriptor_;
  bool updatable_;
};

}  // namespace lm
}  // namespace keyboard

#endif  // INPUTMETHOD_KEYBOARD_LM_DICT_BUFFERS_MMAPPED_BUFFER_H_
