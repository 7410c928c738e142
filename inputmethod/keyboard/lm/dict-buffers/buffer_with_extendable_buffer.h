// A read-write byte buffer: a fixed region it does not own (the bytes of a
// loaded file, or nothing) followed by an owned extension that grows only at
// its tail. Positions form one address space: below the fixed size they
// address fixed bytes, above it extension bytes. The content is everything
// below the tail (fixed size + used extension size).
#ifndef INPUTMETHOD_KEYBOARD_LM_DICT_BUFFERS_BUFFER_WITH_EXTENDABLE_BUFFER_H_
#define INPUTMETHOD_KEYBOARD_LM_DICT_BUFFERS_BUFFER_WITH_EXTENDABLE_BUFFER_H_

#include <cstdint>
#include <cstdio>
#include <vector>

namespace keyboard {
namespace lm {

class BufferWithExtendableBuffer {
 public:
  // Extension bytes are allocated in steps of at least this many.
  static constexpr int32_t kExtensionStep = 0x20000;

  // fixed_bytes may be null when fixed_size is 0. The fixed bytes are written
  // in place and must outlive the buffer.
  BufferWithExtendableBuffer(uint8_t* fixed_bytes, int32_t fixed_size, uint32_t max_extension_size);
  BufferWithExtendableBuffer(const BufferWithExtendableBuffer&) = delete;
  BufferWithExtendableBuffer& operator=(const BufferWithExtendableBuffer&) = delete;

  // The size bytes (1 to 4) at the position, big-endian. A read that does
  // not lie wholly inside the fixed region or wholly inside the used
  // extension reads 0 (so damaged positions never leave the buffer).
  uint32_t ReadUint(int size, int32_t position) const;

  // Adds n zero bytes at the tail; false (nothing changed) when n is
  // negative or the extension cannot grow that far.
  bool Extend(int32_t n);

  // Writes the low size bytes of value big-endian at *position and advances
  // it by size. A write inside the content never fails; one that ends past
  // the tail must start exactly at the tail and appends. False, with
  // nothing written, for a negative position, a write straddling the end of
  // the fixed region, a write starting past the tail, or a failed growth.
  bool writeUintAndAdvancePosition(uint32_t value, int size, int32_t* position);
  // The same on a copy of the position.
  bool WriteUint(uint32_t value, int size, int32_t position);

  int32_t fixed_size() const { return fixed_size_; }
  int32_t used_extension_size() const { return used_extension_size_; }
  // Allocated extension bytes (at least the used ones).
  int32_t extension_size() const { return static_cast<int32_t>(extension_.size()); }
  int32_t tail_position() const { return fixed_size_ + used_extension_size_; }
  const uint8_t* fixed_bytes() const { return fixed_bytes_; }
  const uint8_t* extension_bytes() const { return extension_.data(); }

 private:
  // Makes positions below required_end addressable.
  bool GrowTo(int64_t required_end);

  uint8_t* fixed_bytes_;
  int32_t fixed_size_;
  std::vector<uint8_t> extension_;
  int32_t used_extension_size_ = 0;
  uint32_t max_extension_size_;
};

// Writes the block [4-byte big-endian length][fixed bytes][used extension
// bytes] to the stream. False when any write is short. Flushes nothing.
bool WriteBufferToFile(FILE* stream, const BufferWithExtendableBuffer& buffer);

}  // namespace lm
}  // namespace keyboard

#endif  // INPUTMETHOD_KEYBOARD_LM_DICT_BUFFERS_BUFFER_WITH_EXTENDABLE_BUFFER_H_
