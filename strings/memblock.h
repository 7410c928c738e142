// MemBlock: owner of one contiguous block of bytes, with one subclass per
// way the bytes were obtained and must be released, and page locking.
//
//   MemBlock* block = new MallocedMemBlock(1 << 20);
//   if (!block->MLockGeneral(false, 0, -1)) ...  // not locked
//   sink->AppendMemBlock(block);                 // the sink owns it now
#ifndef STRINGS_MEMBLOCK_H_
#define STRINGS_MEMBLOCK_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "mobile/base/export.h"
#include "strings/stringpiece.h"

class MQ_EXPORT MemBlock {
 public:
  virtual ~MemBlock() {}

  MemBlock(const MemBlock&) = delete;
  MemBlock& operator=(const MemBlock&) = delete;

  // Locks the storage from its start into memory in pieces of chunk bytes
  // (0: all at once, else rounded up to whole pages), up to limit bytes (-1:
  // all). Without retry a failure unlocks everything and gives false; with
  // retry, running out of lockable memory shrinks the pieces and the result
  // is true when some bytes stay locked.
  virtual bool MLockGeneral(bool retry, uint32_t chunk, int64_t limit);
  // Unlocks whatever is locked.
  virtual void MUnlock();
  // Brings every page of the storage into memory (when nothing is locked).
  virtual void GetDataIntoMemory();
  // -1, the bytes the block takes (storage and object), and 0.
  virtual void GetStats(int64_t* first, int64_t* memory_bytes, int64_t* third) const;

  char* data() const { return data_; }
  uint32_t length() const { return length_; }
  char* orig_data() const { return orig_data_; }
  uint32_t orig_length() const { return orig_length_; }
  // Bytes from the storage's start that are locked now.
  uint32_t locked_length() const { return locked_length_; }

  // Narrow the view; n must not exceed length().
  void DiscardPrefix(uint32_t n);
  void DiscardSuffix(uint32_t n);
  StringPiece ToStringPiece() const {
    return StringPiece(data_, static_cast<int>(length_));
  }

 protected:
  MemBlock(char* data, uint32_t length)
      : data_(data), length_(length), orig_data_(data), orig_length_(length),
        locked_length_(0) {}

 private:
  char* data_;
  uint32_t length_;
  char* orig_data_;
  uint32_t orig_length_;
  uint32_t locked_length_;
};

// Storage from malloc; an allocation that fails leaves an empty block.
class MQ_EXPORT MallocedMemBlock : public MemBlock {
 public:
  explicit MallocedMemBlock(uint32_t size);
  // Adopts a malloc'ed buffer.
  MallocedMemBlock(char* data, uint32_t size) : MemBlock(data, size) {}
  ~MallocedMemBlock() override;

 private:
  struct Storage {
    char* data;
    uint32_t size;
  };
  static Storage Allocate(uint32_t size);
  explicit MallocedMemBlock(Storage storage) : MemBlock(storage.data, storage.size) {}
};

// Adopts a new[] array.
class MQ_EXPORT NewedMemBlock : public MemBlock {
 public:
  NewedMemBlock(char* data, uint32_t size) : MemBlock(data, size) {}
  ~NewedMemBlock() override;
};

// Adopts a string object and views its bytes.
class MQ_EXPORT StringDataMemBlock : public MemBlock {
 public:
  explicit StringDataMemBlock(std::string* str);
  ~StringDataMemBlock() override;

 private:
  std::string* str_;
};

// Adopts an mmap()ed region; the process-wide total counts its bytes.
class MQ_EXPORT MMappedMemBlock : public MemBlock {
 public:
  MMappedMemBlock(void* address, uint32_t size);
  ~MMappedMemBlock() override;

  static uint64_t TotalMappedBytes();
};

// Views memory it does not own.
class MQ_EXPORT NoCleanupMemBlock : public MemBlock {
 public:
  NoCleanupMemBlock(char* data, uint32_t size) : MemBlock(data, size) {}
  ~NoCleanupMemBlock() override;
};

// length bytes at an address that is a multiple of alignment.
class MQ_EXPORT AlignedMemBlock : public MemBlock {
 public:
  AlignedMemBlock(size_t length, size_t alignment);
  ~AlignedMemBlock() override;

 private:
  static char* Allocate(size_t length, size_t alignment);
};

#endif  // STRINGS_MEMBLOCK_H_
