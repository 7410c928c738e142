/*
 * Moves bytes from sources to sinks in fragments. A writer can ask a sink for a buffer, fill it
 * and pass the same pointer to Append; the array sinks recognise their own memory and merely
 * advance, while bytes from a scratch buffer are copied. ByteSource::CopyTo joins the two sides by
 * repeating Peek, Append and Skip, and LimitByteSource narrows another source while moving that
 * source's position.
 */
#include "strings/bytestream.h"

#include <algorithm>
#include <cstring>

#include "mobile/base/logging.h"
#include "strings/memblock.h"

namespace strings {

namespace {

// Scratch must hold the minimum even for sinks that return their own memory, so a caller's mistake
// shows with every sink that calls this.
void CheckAppendBufferArguments(size_t min_capacity, size_t scratch_capacity) {
  CHECK(min_capacity >= 1);
  CHECK(scratch_capacity >= min_capacity);
}

const char kOverran[] = "ByteSource::CopyTo() overran input.";

}  // namespace

// Takes ownership: the bytes are passed to Append and the block is deleted, so the caller must not
// use it again.
void ByteSink::AppendMemBlock(MemBlock* block) {
  Append(block->data(), block->length());
  delete block;
}

size_t ByteSink::MinAppendMemBlockLength() { return 512; }

char* ByteSink::GetAppendBuffer(size_t min_capacity, size_t /*desired_capacity_hint*/,
                                char* scratch, size_t scratch_capacity,
                                size_t* result_capacity) {
  CheckAppendBufferArguments(min_capacity, scratch_capacity);
  *result_capacity = scratch_capacity;
  return scratch;
}

void ByteSink::Flush() {}

ByteSink* ByteSink::ToCordByteSink() { return nullptr; }

void UncheckedArrayByteSink::Append(const char* bytes, size_t n) {
  // Equal pointers mean the caller filled the buffer GetAppendBuffer returned, so the bytes are in
  // place. The test of n keeps an empty append with a null pointer away from memcpy.
  if (bytes != dest_ && n > 0) memcpy(dest_, bytes, n);
  dest_ += n;
}

// The capacity reported is what was asked for, not what the array has left; the sink does not know
// its size, so the caller must have made the array large enough.
char* UncheckedArrayByteSink::GetAppendBuffer(size_t min_capacity,
                                              size_t desired_capacity_hint,
                                              char* /*scratch*/, size_t scratch_capacity,
                                              size_t* result_capacity) {
  CheckAppendBufferArguments(min_capacity, scratch_capacity);
  *result_capacity = std::max(min_capacity, desired_capacity_hint);
  return dest_;
}

void CheckedArrayByteSink::Append(const char* bytes, size_t n) {
  const size_t room = capacity_ - size_;
  // With 2 bytes of room an append of 5 keeps the first 2 and sets overflowed_; later appends then
  // have no room and add nothing.
  if (n > room) {
    n = room;
    overflowed_ = true;
  }
  if (bytes != outbuf_ + size_ && n > 0) memcpy(outbuf_ + size_, bytes, n);
  size_ += n;
}

char* CheckedArrayByteSink::GetAppendBuffer(size_t min_capacity,
                                            size_t /*desired_capacity_hint*/, char* scratch,
                                            size_t scratch_capacity,
                                            size_t* result_capacity) {
  CheckAppendBufferArguments(min_capacity, scratch_capacity);
  const size_t room = capacity_ - size_;
  // Too little room falls back to scratch. The caller can then write its minimum in full, and
  // Append cuts it to what fits.
  if (room >= min_capacity) {
    *result_capacity = room;
    return outbuf_ + size_;
  }
  *result_capacity = scratch_capacity;
  return scratch;
}

GrowingArrayByteSink::GrowingArrayByteSink(size_t estimated_size)
    : capacity_(estimated_size), buf_(new char[estimated_size]), size_(0) {}

GrowingArrayByteSink::~GrowingArrayByteSink() { delete[] buf_; }

void GrowingArrayByteSink::Append(const char* bytes, size_t n) {
  const size_t room = capacity_ - size_;
  if (room < n) Expand(n - room);
  if (bytes != buf_ + size_ && n > 0) memcpy(buf_ + size_, bytes, n);
  size_ += n;
}

char* GrowingArrayByteSink::GetAppendBuffer(size_t min_capacity,
                                            size_t desired_capacity_hint,
                                            char* /*scratch*/, size_t scratch_capacity,
                                            size_t* result_capacity) {
  CheckAppendBufferArguments(min_capacity, scratch_capacity);
  if (capacity_ - size_ < min_capacity) {
    // Only the shortfall is requested. With capacity 100, size 90, a minimum of 20 and a hint of
    // 50 this asks for 40 more; Expand makes it 150, leaving 60 free.
    Expand(std::max(min_capacity, desired_capacity_hint) - (capacity_ - size_));
  }
  *result_capacity = capacity_ - size_;
  return buf_ + size_;
}

// Hands the array to the caller, who must free it with delete[]. The sink is left empty with no
// buffer, so its destructor frees nothing and a later Append allocates afresh.
char* GrowingArrayByteSink::GetBuffer(size_t* nbytes) {
  ShrinkToFit();
  char* const buffer = buf_;
  *nbytes = size_;
  capacity_ = 0;
  buf_ = nullptr;
  size_ = 0;
  return buffer;
}

void GrowingArrayByteSink::Expand(size_t amount) {
  // Growing by at least half keeps the copying cost of many small appends low: capacity 100 and
  // amount 10 give 150, amount 80 gives 180.
  const size_t new_capacity = std::max(capacity_ + amount, capacity_ * 3 / 2);
  char* const bigger = new char[new_capacity];
  if (size_ > 0) memcpy(bigger, buf_, size_);
  delete[] buf_;
  buf_ = bigger;
  capacity_ = new_capacity;
}

void GrowingArrayByteSink::ShrinkToFit() {
  // A copy is made only if it saves more than a quarter of a buffer over 256 bytes: at capacity
  // 400, 300 bytes stay put and 299 are moved.
  if (capacity_ <= 256 || size_ >= capacity_ * 3 / 4) return;
  char* const exact = new char[size_];
  if (size_ > 0) memcpy(exact, buf_, size_);
  delete[] buf_;
  buf_ = exact;
  capacity_ = size_;
}

void StringByteSink::Append(const char* bytes, size_t n) { dest_->append(bytes, n); }

// A string has no unfilled room to lend, so the caller writes to scratch and Append copies it.
char* StringByteSink::GetAppendBuffer(size_t /*min_capacity*/,
                                      size_t /*desired_capacity_hint*/, char* scratch,
                                      size_t scratch_capacity, size_t* result_capacity) {
  *result_capacity = scratch_capacity;
  return scratch;
}

void ByteSource::CopyTo(ByteSink* sink, size_t n) {
  while (n > 0) {
    // A fragment may be shorter than n, so the loop peeks again after each skip. An empty one
    // means the input ended early, and what was copied so far stays in the sink.
    const StringPiece fragment = Peek();
    if (fragment.empty()) {
      LOG(ERROR) << kOverran;
      break;
    }
    const size_t count = std::min<size_t>(n, fragment.size());
    sink->Append(fragment.data(), count);
    Skip(count);
    n -= count;
  }
}

size_t ArrayByteSource::Available() const { return input_.size(); }

StringPiece ArrayByteSource::Peek() { return input_; }

void ArrayByteSource::Skip(size_t n) {
  // Clamped, so skipping past the end leaves the input empty.
  input_.remove_prefix(static_cast<int>(std::min<size_t>(n, input_.size())));
}

size_t LimitByteSource::Available() const { return std::min(limit_, source_->Available()); }

StringPiece LimitByteSource::Peek() {
  const StringPiece fragment = source_->Peek();
  return StringPiece(fragment.data(),
                     static_cast<int>(std::min<size_t>(fragment.size(), limit_)));
}

void LimitByteSource::Skip(size_t n) {
  n = std::min(n, limit_);
  source_->Skip(n);
  limit_ -= n;
}

// With a limit of 5, a source of 8 and n = 7, 5 bytes are copied and the error is logged here.
// With a source of 3 the wrapped CopyTo logs it instead, so one overrun gives one record.
void LimitByteSource::CopyTo(ByteSink* sink, size_t n) {
  // Past the limit is an overrun like the end of the input; when the source
  // itself runs out first, it says so.
  const bool overran = n > limit_ && source_->Available() >= limit_;
  n = std::min(n, limit_);
  source_->CopyTo(sink, n);
  limit_ -= n;
  if (overran) LOG(ERROR) << kOverran;
}

}  // namespace strings
