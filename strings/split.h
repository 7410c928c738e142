// Splitting text into StringPiece views at delimiters.
//
//   for (StringPiece word : SplitToStringPieces(context, strings::delimiter::Literal(" ")))
//
// A delimiter finds the next separator (Find(text, pos) returns a view inside
// text, or the empty view at its end when there is none); a filter keeps or
// drops each piece; strings::internal::Splitter walks the text lazily and
// converts into a container. Pieces are views into the split text.
#ifndef STRINGS_SPLIT_H_
#define STRINGS_SPLIT_H_

#include <cstddef>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "mobile/base/export.h"
#include "strings/stringpiece.h"

namespace strings {
namespace delimiter {

// Splits at each occurrence of a literal text. An empty literal cuts the
// text after every byte.
class MQ_EXPORT Literal {
 public:
  explicit Literal(StringPiece literal);
  StringPiece Find(StringPiece text, StringPiece::size_type pos) const;

 private:
  std::string delimiter_;
};

}  // namespace delimiter

// Keeps only non-empty pieces.
struct SkipEmpty {
  bool operator()(StringPiece piece) const { return !piece.empty(); }
};

namespace internal {

// Keeps every piece.
struct NoFilter {
  bool operator()(StringPiece) const { return true; }
};

// Yields the kept pieces one at a time. The iterator owns its delimiter copy,
// so a delimiter with state advances independently in each copy.
template <typename Delimiter, typename Filter>
class SplitIterator {
 public:
  typedef std::input_iterator_tag iterator_category;
  typedef StringPiece value_type;
  typedef std::ptrdiff_t difference_type;
  typedef const StringPiece* pointer;
  typedef const StringPiece& reference;

  // Stands on the first kept piece of text.
  SplitIterator(StringPiece text, Delimiter d, Filter f)
      : text_(text), delimiter_(std::move(d)), filter_(f) {
    ++*this;
  }
  // The end iterator.
  SplitIterator(Delimiter d, Filter f)
      : delimiter_(std::move(d)), filter_(f), at_end_(true) {}

  const StringPiece& operator*() const { return curr_; }
  const StringPiece* operator->() const { return &curr_; }

  SplitIterator& operator++() {
    do {
      // The piece that reached the text's end was the last one.
      if (curr_.data() + curr_.size() == text_.data() + text_.size()) {
        at_end_ = true;
        return *this;
      }
      const StringPiece found = delimiter_.Find(text_, position_);
      curr_ = StringPiece(text_.data() + position_,
                          static_cast<int>(found.data() - (text_.data() + position_)));
      position_ = static_cast<int>(found.data() - text_.data()) + found.size();
    } while (!filter_(curr_));
    return *this;
  }
  SplitIterator operator++(int) {
    SplitIterator old(*this);
    ++*this;
    return old;
  }

  bool operator==(const SplitIterator& other) const {
    if (at_end_ || other.at_end_) return at_end_ == other.at_end_;
    return text_ == other.text_ && position_ == other.position_ && curr_ == other.curr_;
  }
  bool operator!=(const SplitIterator& other) const { return !(*this == other); }

 private:
  StringPiece text_;
  int position_ = 0;
  Delimiter delimiter_;
  Filter filter_;
  bool at_end_ = false;
  StringPiece curr_;
};

template <typename Container>
struct ContainerConverter;

// A lazy split of one text; iterate it or convert it into a container.
template <typename Delimiter, typename Filter = NoFilter>
class Splitter {
 public:
  typedef SplitIterator<Delimiter, Filter> const_iterator;

  Splitter(StringPiece text, Delimiter d, Filter f = Filter())
      : begin_(text, d, f), end_(d, f) {}

  const_iterator begin() const { return begin_; }
  const_iterator end() const { return end_; }

  template <typename Container>
  operator Container() const {  // NOLINT: converts on assignment
    return ContainerConverter<Container>::Convert(*this);
  }

 private:
  const_iterator begin_;
  const_iterator end_;
};

template <>
struct ContainerConverter<std::vector<StringPiece>> {
  // Counts first so the vector is allocated once, at its final size.
  template <typename Split>
  static std::vector<StringPiece> Convert(const Split& split) {
    size_t count = 0;
    for (auto it = split.begin(); it != split.end(); ++it) ++count;
    std::vector<StringPiece> pieces;
    pieces.reserve(count);
    pieces.assign(split.begin(), split.end());
    return pieces;
  }
};

}  // namespace internal
}  // namespace strings

// The non-empty pieces of text between occurrences of the literal, in order.
MQ_EXPORT std::vector<StringPiece> SplitToStringPieces(
    StringPiece text, const strings::delimiter::Literal& literal);

#endif  // STRINGS_SPLIT_H_
