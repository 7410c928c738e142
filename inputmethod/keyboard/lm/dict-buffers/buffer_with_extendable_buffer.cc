/*
 * Reads, writes and grows one logical byte array made of a borrowed fixed region and an owned
 * vector, and stores it behind a length prefix. An access picks its region by comparing its start
 * with fixed_size_, then checks its end against that region alone. Extend() and appending writes
 * call GrowTo(), which only allocates; the caller then raises used_extension_size_, and that moves
 * the tail.
 */
#include "inputmethod/keyboard/lm/dict-buffers/buffer_with_extendable_buffer.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "inputmethod/keyboard/lm/dict-buffers/byte_array_utils.h"
#include "mobile/base/logging.h"
#include "strings/stringprintf.h"

namespace keyboard {
namespace lm {

// A null pointer or negative size gives an empty fixed region, so position 0 already belongs to
// the extension.
BufferWithExtendableBuffer::BufferWithExtendableBuffer(uint8_t* fixed_bytes, int32_t fixed_size,
                                                       uint32_t max_extension_size)
    : fixed_bytes_(fixed_bytes),
      fixed_size_(fixed_bytes == nullptr || fixed_size < 0 ? 0 : fixed_size),
      max_extension_size_(max_extension_size) {}

uint32_t BufferWithExtendableBuffer::ReadUint(int size, int32_t position) const {
  CHECK(size >= 1 && size <= 4);
  if (position < 0) return 0;
  // Computed in 64 bits: position 2147483646 plus size 4 would overflow an int32_t.
  const int64_t end = static_cast<int64_t>(position) + size;
  if (position < fixed_size_) {
    if (end > fixed_size_) return 0;
    return ReadUintBigEndian(fixed_bytes_, size, position);
  }
  if (end > tail_position()) return 0;
  return ReadUintBigEndian(extension_.data(), size, position - fixed_size_);
}

bool BufferWithExtendableBuffer::GrowTo(int64_t required_end) {
  const int64_t available = static_cast<int64_t>(fixed_size_) + extension_.size();
  if (required_end <= available) return true;
  // Positions are signed 32-bit.
  if (required_end > INT32_MAX) return false;
  const int64_t shortfall = required_end - available;
  const int64_t wanted = static_cast<int64_t>(extension_.size()) + shortfall;
  // With 0x20000 bytes allocated and a maximum of 0x30000, a shortfall of 1 asks for a whole step,
  // 0x40000, and is cut to 0x30000. Growth fails only if the cut length is below wanted.
  const int64_t length = std::min<int64_t>(
      static_cast<int64_t>(extension_.size()) + std::max<int64_t>(shortfall, kExtensionStep),
      max_extension_size_);
  if (length < wanted) return false;
  // May move the storage, so a pointer from extension_bytes() must not be kept across a growth.
  extension_.resize(static_cast<size_t>(length), 0);
  return true;
}

bool BufferWithExtendableBuffer::Extend(int32_t n) {
  if (n < 0 || tail_position() < 0) return false;
  if (n == 0) return true;
  if (!GrowTo(static_cast<int64_t>(tail_position()) + n)) return false;
  used_extension_size_ += n;
  return true;
}

bool BufferWithExtendableBuffer::writeUintAndAdvancePosition(uint32_t value, int size,
                                                             int32_t* position) {
  if (size < 1 || size > 4) {
    LOG(INFO) << StringPrintf("writeUintAndAdvancePosition() is called with invalid size: %d\n",
                              size);
    CHECK(false);
  }
  const int32_t start = *position;
  if (start < 0) return false;
  const int64_t end = static_cast<int64_t>(start) + size;
  uint8_t* out;
  if (start < fixed_size_) {
    // A write never straddles the two regions.
    if (end > fixed_size_) return false;
    out = fixed_bytes_ + start;
  } else {
    if (end > tail_position()) {
      // Overwriting and appending cannot mix: with the tail at 16, two bytes at 16 append, but two
      // bytes at 15 are refused.
      if (start != tail_position() || !GrowTo(end)) return false;
      used_extension_size_ += size;
    }
    // Taken after GrowTo(), which may have moved the vector's bytes.
    out = extension_.data() + (start - fixed_size_);
  }
  // Fills from the last byte back: 0xA1B2C3D4 with size 2 stores C3 D4 and drops the high half.
  for (int i = size - 1; i >= 0; --i) {
    out[i] = static_cast<uint8_t>(value);
    value >>= 8;
  }
  *position = start + size;
  return true;
}

bool BufferWithExtendableBuffer::WriteUint(uint32_t value, int size, int32_t position) {
  return writeUintAndAdvancePosition(value, size, &position);
}

bool WriteBufferToFile(FILE* stream, const BufferWithExtendableBuffer& buffer) {
  // Counts the content only, neither the header itself nor allocated spare room.
  const uint32_t length = static_cast<uint32_t>(buffer.tail_position());
  const uint8_t header[4] = {static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16),
                             static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
  if (fwrite(header, 1, sizeof(header), stream) != sizeof(header)) return false;
  const size_t fixed = static_cast<size_t>(buffer.fixed_size());
  if (fixed > 0 && fwrite(buffer.fixed_bytes(), 1, fixed, stream) != fixed) return false;
  const size_t used = static_cast<size_t>(buffer.used_extension_size());
  if (used > 0 && fwrite(buffer.extension_bytes(), 1, used, stream) != used) return false;
  return true;
}

}  // namespace lm
}  // namespace keyboard
