// Splitting text into pieces at delimiters.
//
//   for (StringPiece word : SplitToStringPieces(context, strings::delimiter::Literal(" ")))
//   std::vector<std::string> cols;
//   SplitStringAllowEmpty(line, ",", &cols);
//
// A delimiter finds the next separator (Find(text, pos) returns a view inside
// text, or the empty view at its end when there is none); a filter keeps or
// drops each piece; strings::internal::Splitter walks the text lazily and
// converts into a container. Pieces are views into the split text.
//
// Below the splitter: split functions into caller containers, key-value
// splits, splits at escapable separators, in-place C-string splits (CSV,
// bracket-aware lines), token cursors, ranges and clipping at whitespace.
#ifndef STRINGS_SPLIT_H_
#define STRINGS_SPLIT_H_

// The hashed containers are the platform's pre-standard ones.
#ifndef _GLIBCXX_PERMIT_BACKWARD_HASH
#define _GLIBCXX_PERMIT_BACKWARD_HASH
#endif
#include <ext/hash_map>
#include <ext/hash_set>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mobile/base/export.h"
#include "strings/escaping.h"
#include "strings/stringpiece.h"

// True when the n bytes at a and b are equal; compares by words below 80
// bytes and leaves longer ranges to memcmp.
MQ_EXPORT bool BytesEqual(const char* a, const char* b, size_t n);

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

// Splits at each occurrence of one byte.
class MQ_EXPORT SingleChar {
 public:
  explicit SingleChar(char c) : c_(c) {}
  StringPiece Find(StringPiece text, StringPiece::size_type pos) const;

 private:
  char c_;
};

// Splits at every byte of a set. The empty set cuts a non-empty text after
// every byte.
class MQ_EXPORT AnyOf {
 public:
  explicit AnyOf(StringPiece delimiters);
  StringPiece Find(StringPiece text, StringPiece::size_type pos) const;

 private:
  std::string delimiters_;
  CharSet set_;  // the same bytes, for the search over several
};

// Cuts the text into pieces of length bytes (the last may be shorter).
class MQ_EXPORT FixedLength {
 public:
  explicit FixedLength(int length);
  StringPiece Find(StringPiece text, StringPiece::size_type pos) const;

 private:
  int length_;
};

// The inner delimiter's first limit separators; the rest of the text after
// them is one piece. The count lives in each copy, so iterators copied from
// one another advance independently.
template <typename Delimiter>
class LimitImpl {
 public:
  LimitImpl(Delimiter delimiter, int limit)
      : delimiter_(std::move(delimiter)), limit_(limit) {}
  StringPiece Find(StringPiece text, StringPiece::size_type pos) {
    if (count_++ == limit_) return StringPiece(text.end(), 0);
    return delimiter_.Find(text, pos);
  }

 private:
  Delimiter delimiter_;
  int limit_;
  int count_ = 0;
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

// Two views of equal length and bytes.
inline bool SameBytes(StringPiece a, StringPiece b) {
  return a.size() == b.size() &&
         (a.data() == b.data() || BytesEqual(a.data(), b.data(), a.size()));
}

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
    return SameBytes(text_, other.text_) && position_ == other.position_ &&
           SameBytes(curr_, other.curr_);
  }
  bool operator!=(const SplitIterator& other) const { return !(*this == other); }

  const Delimiter& delimiter() const { return delimiter_; }
  const Filter& filter() const { return filter_; }

 private:
  StringPiece text_;
  int position_ = 0;
  Delimiter delimiter_;
  Filter filter_;
  bool at_end_ = false;
  StringPiece curr_;
};

// The text handed to a splitter: a view of the caller's bytes, or, built
// from a temporary string, that string itself.
class ConvertibleToStringPiece {
 public:
  ConvertibleToStringPiece(StringPiece s) : view_(s) {}         // NOLINT
  ConvertibleToStringPiece(const char* s) : view_(s) {}         // NOLINT
  ConvertibleToStringPiece(const std::string& s) : view_(s) {}  // NOLINT
  ConvertibleToStringPiece(std::string&& s)                     // NOLINT
      : owned_(std::move(s)), view_(owned_.empty() ? StringPiece("", 0) : StringPiece(owned_)) {}
  ConvertibleToStringPiece(const ConvertibleToStringPiece&) = delete;
  ConvertibleToStringPiece& operator=(const ConvertibleToStringPiece&) = delete;

  StringPiece value() const { return view_; }

  // Moves the owned bytes into *to and returns the view to use; when nothing
  // is owned, the caller's view.
  StringPiece HandOver(std::string* to) {
    if (owned_.empty()) return view_;
    to->swap(owned_);
    view_ = StringPiece();
    return StringPiece(*to);
  }

 private:
  std::string owned_;
  StringPiece view_;
};

template <typename Container>
struct ContainerConverter;

// A lazy split of one text; iterate it or convert it into a container.
template <typename Delimiter, typename Filter = NoFilter>
class Splitter {
 public:
  typedef SplitIterator<Delimiter, Filter> const_iterator;

  Splitter(ConvertibleToStringPiece&& text, Delimiter d, Filter f = Filter())
      : text_(text.HandOver(&owned_)), begin_(text_, d, f), end_(d, f) {}
  Splitter(ConvertibleToStringPiece* text, Delimiter d, Filter f = Filter())
      : text_(text->HandOver(&owned_)), begin_(text_, d, f), end_(d, f) {}

  // The copy starts from the delimiter as it was before any search: the end
  // iterator's copy, never advanced. (The begin iterator's copy has already
  // counted the first piece, so a limited split would lose one separator.)
  Splitter(const Splitter& other)
      : owned_(other.owned_),
        text_(owned_.empty() ? other.text_ : StringPiece(owned_)),
        begin_(text_, other.end_.delimiter(), other.end_.filter()),
        end_(other.end_) {}
  Splitter& operator=(const Splitter&) = delete;

  const_iterator begin() const { return begin_; }
  const_iterator end() const { return end_; }

  template <typename Container>
  operator Container() const {  // NOLINT: converts on assignment
    return ContainerConverter<Container>::Convert(*this);
  }

 private:
  std::string owned_;  // the text when the splitter took it over
  StringPiece text_;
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

template <>
struct ContainerConverter<std::vector<std::string>> {
  template <typename Split>
  static std::vector<std::string> Convert(const Split& split) {
    const std::vector<StringPiece> pieces =
        ContainerConverter<std::vector<StringPiece>>::Convert(split);
    std::vector<std::string> strings(pieces.size());
    for (size_t i = 0; i < pieces.size(); ++i) pieces[i].CopyToString(&strings[i]);
    return strings;
  }
};

template <typename Set>
struct SetConverter {
  template <typename Split>
  static Set Convert(const Split& split) {
    Set set;
    for (StringPiece piece : split) set.insert(piece.ToString());
    return set;
  }
};

template <>
struct ContainerConverter<std::set<std::string>> : SetConverter<std::set<std::string>> {};
template <>
struct ContainerConverter<__gnu_cxx::hash_set<std::string>>
    : SetConverter<__gnu_cxx::hash_set<std::string>> {};

// Pieces alternate key, value; a key without a value after it maps to "".
template <>
struct ContainerConverter<__gnu_cxx::hash_map<std::string, std::string>> {
  template <typename Split>
  static __gnu_cxx::hash_map<std::string, std::string> Convert(const Split& split) {
    __gnu_cxx::hash_map<std::string, std::string> map;
    std::string* value = nullptr;
    for (StringPiece piece : split) {
      if (value == nullptr) {
        value = &map[piece.ToString()];
      } else {
        piece.CopyToString(value);
        value = nullptr;
      }
    }
    return map;
  }
};

}  // namespace internal
}  // namespace strings

// Adds the pieces of split to *out: an empty container is replaced by them,
// a vector gets them appended, a set each inserted, a map each key set to
// its value.
template <typename T, typename Split>
void AppendSplit(std::vector<T>* out, const Split& split) {
  std::vector<T> pieces = split;
  if (out->empty()) {
    out->swap(pieces);
  } else {
    out->insert(out->end(), std::make_move_iterator(pieces.begin()),
                std::make_move_iterator(pieces.end()));
  }
}
template <typename Split>
void AppendSplit(std::set<std::string>* out, const Split& split) {
  std::set<std::string> pieces = split;
  if (out->empty()) {
    out->swap(pieces);
  } else {
    out->insert(pieces.begin(), pieces.end());
  }
}
template <typename Split>
void AppendSplit(__gnu_cxx::hash_set<std::string>* out, const Split& split) {
  __gnu_cxx::hash_set<std::string> pieces = split;
  if (out->empty()) {
    out->swap(pieces);
  } else {
    out->insert(pieces.begin(), pieces.end());
  }
}
template <typename Split>
void AppendSplit(__gnu_cxx::hash_map<std::string, std::string>* out, const Split& split) {
  __gnu_cxx::hash_map<std::string, std::string> pieces = split;
  if (out->empty()) {
    out->swap(pieces);
  } else {
    for (auto& entry : pieces) (*out)[entry.first].swap(entry.second);
  }
}

// The non-empty pieces of text between occurrences of the literal, in order.
MQ_EXPORT std::vector<StringPiece> SplitToStringPieces(
    StringPiece text, const strings::delimiter::Literal& literal);

// ---- Splits into caller containers ----
//
// Every byte of delim separates (a null or empty delim cuts after every
// byte). Pieces are added as AppendSplit says.

MQ_EXPORT void SplitStringUsing(const std::string& full, const char* delim,
                                std::vector<std::string>* result);
MQ_EXPORT void SplitStringAllowEmpty(const std::string& full, const char* delim,
                                     std::vector<std::string>* result);
MQ_EXPORT void SplitStringPieceToVector(StringPiece full, const char* delim,
                                        std::vector<StringPiece>* vec, bool omit_empty_strings);
MQ_EXPORT void SplitStringToSetUsing(const std::string& full, const char* delim,
                                     std::set<std::string>* result);
MQ_EXPORT void SplitStringToHashsetUsing(const std::string& full, const char* delim,
                                         __gnu_cxx::hash_set<std::string>* result);
MQ_EXPORT void SplitStringToHashmapUsing(const std::string& full, const char* delim,
                                         __gnu_cxx::hash_map<std::string, std::string>* result);
// At most pieces pieces (no limit for 0); the last is the rest of the text.
MQ_EXPORT void SplitStringIntoNPiecesAllowEmpty(const std::string& full, const char* delim,
                                                int pieces, std::vector<std::string>* result);

// "key<kv>value<vv>value...": true when a key and at least one value came
// out. Clears *key and *values first.
MQ_EXPORT bool SplitStringIntoKeyValues(const std::string& line,
                                        const std::string& key_value_delimiters,
                                        const std::string& value_value_delimiters,
                                        std::string* key, std::vector<std::string>* values);
// "k<kv>v<pair>k<kv>v...": every pair is appended, well-formed or not; true
// when all were well-formed. Clears *kv_pairs first.
MQ_EXPORT bool SplitStringIntoKeyValuePairs(
    const std::string& line, const std::string& key_value_delimiters,
    const std::string& key_value_pair_delimiters,
    std::vector<std::pair<std::string, std::string>>* kv_pairs);

// Splits at the bytes of delimiters that no backslash escapes; "\<delimiter>"
// and "\\" lose their backslash. The backslash may not be a delimiter.
MQ_EXPORT void SplitStringWithEscaping(StringPiece full, const strings::CharSet& delimiters,
                                       std::vector<std::string>* result);
MQ_EXPORT void SplitStringWithEscapingAllowEmpty(StringPiece full,
                                                 const strings::CharSet& delimiters,
                                                 std::vector<std::string>* result);
MQ_EXPORT void SplitStringWithEscapingToHashset(StringPiece full,
                                                const strings::CharSet& delimiters,
                                                __gnu_cxx::hash_set<std::string>* result);
MQ_EXPORT void SplitStringWithEscapingToSet(StringPiece full, const strings::CharSet& delimiters,
                                            std::set<std::string>* result);

// ---- In-place C-string splits ----
//
// These write a NUL over each separator that ends a piece and append
// pointers into the caller's buffer.

MQ_EXPORT void SplitToVector(char* full, const char* delimiters, std::vector<char*>* vec,
                             bool omit_empty_strings);
MQ_EXPORT void SplitToVector(char* full, const char* delimiters,
                             std::vector<const char*>* vec, bool omit_empty_strings);

// One CSV line. With the comma, a field in double quotes may hold commas and
// doubled quotes; surrounding whitespace is dropped; a line ending in the
// delimiter ends with an empty column.
MQ_EXPORT void SplitCSVLineWithDelimiter(char* line, char delimiter, std::vector<char*>* cols);
MQ_EXPORT void SplitCSVLine(char* line, std::vector<char*>* cols);
MQ_EXPORT void SplitCSVLineWithDelimiterForStrings(const std::string& line, char delimiter,
                                                   std::vector<std::string>* cols);

// Splits at delimiter only outside the bracket pairs of symbol_pairs ("()[]"
// or "\"\""; an odd last byte pairs with itself). The first column appended is
// the whole line. The char* forms return null on success, else the offending
// byte (an unexpected closer, or the line's NUL when a bracket is unclosed).
MQ_EXPORT char* SplitStructuredLine(char* line, char delimiter, const char* symbol_pairs,
                                    std::vector<char*>* cols);
MQ_EXPORT char* SplitStructuredLineWithEscapes(char* line, char delimiter,
                                               const char* symbol_pairs,
                                               std::vector<char*>* cols);
MQ_EXPORT bool SplitStructuredLine(StringPiece line, char delimiter, const char* symbol_pairs,
                                   std::vector<StringPiece>* cols);
MQ_EXPORT bool SplitStructuredLineWithEscapes(StringPiece line, char delimiter,
                                              const char* symbol_pairs,
                                              std::vector<StringPiece>* cols);

// ---- Token cursors ----
//
// *source points into a NUL-terminated text, or is null once it is used up.
// Each call takes the token up to the next byte of delim and moves past it.
// The numeric forms store what they converted even when they fail, and fail
// (cursor unchanged) when nothing was read or the number is not followed by a
// delimiter or the end. 32-bit outputs saturate at their own limits.

MQ_EXPORT std::string SplitOneStringToken(const char** source, const char* delim);
MQ_EXPORT bool SplitOneIntToken(const char** source, const char* delim, int* value);
MQ_EXPORT bool SplitOneInt32Token(const char** source, const char* delim, int32_t* value);
MQ_EXPORT bool SplitOneUint32Token(const char** source, const char* delim, uint32_t* value);
MQ_EXPORT bool SplitOneInt64Token(const char** source, const char* delim, int64_t* value);
MQ_EXPORT bool SplitOneUint64Token(const char** source, const char* delim, uint64_t* value);
MQ_EXPORT bool SplitOneDoubleToken(const char** source, const char* delim, double* value);
MQ_EXPORT bool SplitOneFloatToken(const char** source, const char* delim, float* value);
MQ_EXPORT bool SplitOneDecimalIntToken(const char** source, const char* delim, int* value);
MQ_EXPORT bool SplitOneDecimalInt32Token(const char** source, const char* delim,
                                         int32_t* value);
MQ_EXPORT bool SplitOneDecimalUint32Token(const char** source, const char* delim,
                                          uint32_t* value);
MQ_EXPORT bool SplitOneDecimalInt64Token(const char** source, const char* delim,
                                         int64_t* value);
MQ_EXPORT bool SplitOneDecimalUint64Token(const char** source, const char* delim,
                                          uint64_t* value);
MQ_EXPORT bool SplitOneHexUint32Token(const char** source, const char* delim,
                                      uint32_t* value);
MQ_EXPORT bool SplitOneHexUint64Token(const char** source, const char* delim,
                                      uint64_t* value);

// ---- Numbers and ranges ----

// "N", "N-", "-M", "N-M" or "-", each ending at the NUL or whitespace; the
// bounds present are set. True also for an empty text; false, nothing set,
// for anything else.
MQ_EXPORT bool SplitRange(const char* rangestr, int* from, int* to);
// Appends the leading whitespace-separated decimal numbers; returns the
// position after the last one read (or text when none was).
MQ_EXPORT const char* SplitLeadingDec32Values(const char* text, std::vector<int32_t>* vec);
MQ_EXPORT const char* SplitLeadingDec64Values(const char* text, std::vector<int64_t>* vec);

// ---- Clipping at whitespace ----

// Appended to a clipped text.
inline constexpr char kCutMarker[] = "...";
// How far before the maximum length the search for whitespace to cut at goes.
inline constexpr int kCutLookBack = 12;

// Cuts *full (up to its first NUL) to at most max_len bytes, preferably at
// whitespace, ending it in kCutMarker when max_len is above 3.
MQ_EXPORT void ClipString(std::string* full, int max_len);
// Appends full cut into lines of at most max_len bytes, at most num_lines of
// them (unbounded for 0 or less; the last permitted one is marked when cut).
MQ_EXPORT void SplitStringToLines(const char* full, int max_len, int num_lines,
                                  std::vector<std::string>* result);

#endif  // STRINGS_SPLIT_H_
