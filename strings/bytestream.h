// Streaming interfaces: ByteSink takes appended bytes, ByteSource hands out
// bytes in fragments; with array, growing-array, string and limit forms.
//
//   std::string out;
//   strings::StringByteSink sink(&out);
//   strings::ArrayByteSource source(input);
//   source.CopyTo(&sink, source.Available());
#ifndef STRINGS_BYTESTREAM_H_
#define STRINGS_BYTESTREAM_H_

#include <cstddef>
#include <string>

#include "mobile/base/export.h"
#include "strings/stringpiece.h"

class MemBlock;

namespace strings {

class MQ_EXPORT ByteSink {
 public:
  ByteSink() {}
  virtual ~ByteSink() {}
  ByteSink(const ByteSink&) = delete;
  ByteSink& operator=(const ByteSink&) = delete;

  virtual void Append(const char* bytes, size_t n) = 0;
  // Appends the block's bytes and deletes it: the sink owns it from the call.
  virtual void AppendMemBlock(MemBlock* block);
  // Blocks shorter than this are better appended as bytes.
  virtual size_t MinAppendMemBlockLength();
  // A buffer of at least min_capacity bytes (*result_capacity) to write the
  // next bytes into before passing them to Append; scratch when the sink has
  // no room of its own. min_capacity must be at least 1 and scratch at least
  // that long.
  virtual char* GetAppendBuffer(size_t min_capacity, size_t desired_capacity_hint,
                                char* scratch, size_t scratch_capacity,
                                size_t* result_capacity);
  virtual void Flush();
  // This sink as a cord sink; none is.
  virtual ByteSink* ToCordByteSink();
};

// Writes to a caller buffer without a bound.
class MQ_EXPORT UncheckedArrayByteSink : public ByteSink {
 public:
  explicit UncheckedArrayByteSink(char* dest) : dest_(dest) {}
  void Append(const char* bytes, size_t n) override;
  char* GetAppendBuffer(size_t min_capacity, size_t desired_capacity_hint, char* scratch,
                        size_t scratch_capacity, size_t* result_capacity) override;

 private:
  char* dest_;
};

// Writes at most capacity bytes to a caller buffer; the rest is dropped and
// recorded as overflow.
class MQ_EXPORT CheckedArrayByteSink : public ByteSink {
 public:
  CheckedArrayByteSink(char* buffer, size_t capacity)
      : outbuf_(buffer), capacity_(capacity), size_(0), overflowed_(false) {}
  void Append(const char* bytes, size_t n) override;
  char* GetAppendBuffer(size_t min_capacity, size_t desired_capacity_hint, char* scratch,
                        size_t scratch_capacity, size_t* result_capacity) override;
  size_t NumberOfBytesWritten() const { return size_; }
  bool Overflowed() const { return overflowed_; }

 private:
  char* outbuf_;
  const size_t capacity_;
  size_t size_;
  bool overflowed_;
};

// Writes to a heap array that grows as needed; GetBuffer hands it over.
class MQ_EXPORT GrowingArrayByteSink : public ByteSink {
 public:
  explicit GrowingArrayByteSink(size_t estimated_size);
  ~GrowingArrayByteSink() override;
  void Append(const char* bytes, size_t n) override;
  char* GetAppendBuffer(size_t min_capacity, size_t desired_capacity_hint, char* scratch,
                        size_t scratch_capacity, size_t* result_capacity) override;
  // The written bytes as a new[] array the caller deletes, *nbytes long; the
  // sink starts over empty.
  char* GetBuffer(size_t* nbytes);

 private:
  friend class GrowingArrayByteSinkPeer;
  // Grows by at least amount bytes, and by at least half.
  void Expand(size_t amount);
  // Drops a large unused part before the array is handed over.
  void ShrinkToFit();

  size_t capacity_;
  char* buf_;
  size_t size_;
};

// Appends to a string it does not own.
class MQ_EXPORT StringByteSink : public ByteSink {
 public:
  explicit StringByteSink(std::string* dest) : dest_(dest) {}
  void Append(const char* bytes, size_t n) override;
  char* GetAppendBuffer(size_t min_capacity, size_t desired_capacity_hint, char* scratch,
                        size_t scratch_capacity, size_t* result_capacity) override;

 private:
  std::string* dest_;
};

class MQ_EXPORT ByteSource {
 public:
  ByteSource() {}
  virtual ~ByteSource() {}
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;

  // Bytes left to read.
  virtual size_t Available() const = 0;
  // The next fragment; empty only when nothing is left.
  virtual StringPiece Peek() = 0;
  // Drops n bytes, which must be available.
  virtual void Skip(size_t n) = 0;
  // Appends the next n bytes to sink and skips them; an ERROR record when
  // fewer are left, after copying those.
  virtual void CopyTo(ByteSink* sink, size_t n);
};

class MQ_EXPORT ArrayByteSource : public ByteSource {
 public:
  explicit ArrayByteSource(StringPiece s) : input_(s) {}
  size_t Available() const override;
  StringPiece Peek() override;
  // n is cut to what is left.
  void Skip(size_t n) override;

 private:
  StringPiece input_;
};

// At most limit bytes of another source (not owned).
class MQ_EXPORT LimitByteSource : public ByteSource {
 public:
  LimitByteSource(ByteSource* source, size_t limit) : source_(source), limit_(limit) {}
  size_t Available() const override;
  StringPiece Peek() override;
  // Neither goes past the limit: n is cut to it.
  void Skip(size_t n) override;
  void CopyTo(ByteSink* sink, size_t n) override;

 private:
  ByteSource* source_;
  size_t limit_;
};

}  // namespace strings

#endif  // STRINGS_BYTESTREAM_H_
