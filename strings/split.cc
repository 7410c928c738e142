/*
 * Cuts text into pieces in several styles: by delimiter objects, with backslash escapes, as CSV
 * columns, around nested brackets, one token at a time from a moving cursor, and into lines of
 * limited length. The delimiter classes answer where the next cut lies, and the Splitter wrappers
 * feed the pieces to the caller's container. Some functions work in place, writing NULs into the
 * caller's buffer and handing out pointers into it, while others return copies or views. The
 * public variants are mostly thin wrappers that choose a delimiter, filter or number base for one
 * shared routine. No state is kept between calls; a token cursor lives in the caller's own
 * pointer.
 */
#include "strings/split.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "mobile/base/logging.h"
#include "strings/numbers.h"
#include "strings/util.h"

// Checks both ends before the middle, so that strings which differ near either end are told apart
// quickly. The last 8 bytes may overlap the blocks before them; this covers a length that is no
// multiple of 8 without a loop over single bytes.
bool BytesEqual(const char* a, const char* b, size_t n) {
  if (n < 8) return memcmp(a, b, n) == 0;
  auto word = [](const char* p) {
    uint32_t w;
    // memcpy reads the word at any alignment, which a cast to uint32_t* would not allow.
    memcpy(&w, p, sizeof(w));
    return w;
  };
  // The first and the last 8 bytes.
  if (word(a) != word(b) || word(a + 4) != word(b + 4) || word(a + n - 8) != word(b + n - 8) ||
      word(a + n - 4) != word(b + n - 4)) {
    return false;
  }
  // Rounds n down to a multiple of 8; the remaining bytes are already covered by the check of the
  // tail. For n = 29, m is 24, the loop starts at 8 and compares bytes 8 to 23, and the tail check
  // has covered 21 to 28.
  const size_t m = n & ~size_t{7};
  if (m >= 80) return memcmp(a, b, m) == 0;
  // Past the first 8 (and, for an odd multiple of 8, 16) bytes, blocks of 16.
  for (size_t k = n & 8; k < m; k += 16) {
    if (word(a + k) != word(b + k) || word(a + k + 4) != word(b + k + 4) ||
        word(a + k + 8) != word(b + k + 8) || word(a + k + 12) != word(b + k + 12)) {
      return false;
    }
  }
  return true;
}

namespace strings {
namespace delimiter {
namespace {

// An empty piece at the end of the text is how each Find reports that no further delimiter exists.
// It is a position and not a null piece, so the text before it can still be measured.
StringPiece AtEnd(StringPiece text) { return StringPiece(text.end(), 0); }

}  // namespace

Literal::Literal(StringPiece literal) : delimiter_(literal.ToString()) {}

StringPiece Literal::Find(StringPiece text, StringPiece::size_type pos) const {
  if (delimiter_.empty()) {
    // Cut after the byte at pos; an empty text has nothing to cut.
    if (text.empty()) return AtEnd(text);
    // The zero-length result marks a cut that consumes nothing. From pos 0 in "abc" it lies at
    // index 1, so one byte is split off and the search moves forward.
    return StringPiece(text.data() + pos + 1, 0);
  }
  const StringPiece::size_type found = text.find(delimiter_, pos);
  if (found == StringPiece::npos) return AtEnd(text);
  return StringPiece(text.data() + found, static_cast<int>(delimiter_.size()));
}

StringPiece SingleChar::Find(StringPiece text, StringPiece::size_type pos) const {
  // This test must come before the subtraction below, which would wrap to a huge length if pos
  // were past the end.
  if (pos >= static_cast<StringPiece::size_type>(text.size())) return AtEnd(text);
  const void* found = memchr(text.data() + pos, c_, text.size() - pos);
  if (found == nullptr) return AtEnd(text);
  return StringPiece(static_cast<const char*>(found), 1);
}

AnyOf::AnyOf(StringPiece delimiters) : delimiters_(delimiters.ToString()), set_(delimiters) {}

StringPiece AnyOf::Find(StringPiece text, StringPiece::size_type pos) const {
  const StringPiece::size_type size = text.size();
  if (delimiters_.empty()) {
    if (text.empty()) return AtEnd(text);
    // With no delimiter characters the text is cut after one byte, and a pos at or past the end is
    // held at the end.
    return StringPiece(text.data() + (pos < size ? pos + 1 : size), 0);
  }
  if (pos >= size) return AtEnd(text);
  // A single delimiter character can use memchr, which is usually faster than testing each byte
  // against the set.
  if (delimiters_.size() == 1) {
    const void* found = memchr(text.data() + pos, delimiters_[0], size - pos);
    if (found == nullptr) return AtEnd(text);
    return StringPiece(static_cast<const char*>(found), 1);
  }
  for (const char* p = text.data() + pos; p != text.end(); ++p) {
    if (set_.Test(*p)) return StringPiece(p, 1);
  }
  return AtEnd(text);
}

// A positive length guarantees that each cut moves forward, and makes the cast to an unsigned type
// in Find harmless.
FixedLength::FixedLength(int length) : length_(length) { CHECK(length > 0); }

StringPiece FixedLength::Find(StringPiece text, StringPiece::size_type pos) const {
  // The length is compared with what remains and not added to pos first, so the sum cannot
  // overflow. From pos 0 in a 6-byte text, length 4 cuts at 4; from 4 just 2 bytes remain, and the
  // result is the end.
  if (pos < static_cast<StringPiece::size_type>(text.size()) &&
      static_cast<StringPiece::size_type>(length_) < text.size() - pos) {
    return StringPiece(text.data() + pos + length_, 0);
  }
  return AtEnd(text);
}

}  // namespace delimiter
}  // namespace strings

using strings::SkipEmpty;
using strings::delimiter::AnyOf;
using strings::delimiter::LimitImpl;
using strings::internal::NoFilter;
using strings::internal::Splitter;

std::vector<StringPiece> SplitToStringPieces(StringPiece text,
                                             const strings::delimiter::Literal& literal) {
  // The returned pieces are views that do not own their bytes, so the text behind them has to
  // outlive the vector.
  return Splitter<strings::delimiter::Literal, SkipEmpty>(text, literal);
}

// ---- Splits into caller containers ----

void SplitStringUsing(const std::string& full, const char* delim,
                      std::vector<std::string>* result) {
  // Each character of delim is a delimiter of its own, so ";," cuts at either character and not at
  // the pair.
  AppendSplit(result, Splitter<AnyOf, SkipEmpty>(full, AnyOf(delim)));
}

void SplitStringAllowEmpty(const std::string& full, const char* delim,
                           std::vector<std::string>* result) {
  AppendSplit(result, Splitter<AnyOf, NoFilter>(full, AnyOf(delim)));
}

void SplitStringPieceToVector(StringPiece full, const char* delim,
                              std::vector<StringPiece>* vec, bool omit_empty_strings) {
  if (omit_empty_strings) {
    AppendSplit(vec, Splitter<AnyOf, SkipEmpty>(full, AnyOf(delim)));
  } else {
    AppendSplit(vec, Splitter<AnyOf, NoFilter>(full, AnyOf(delim)));
  }
}

void SplitStringToSetUsing(const std::string& full, const char* delim,
                           std::set<std::string>* result) {
  AppendSplit(result, Splitter<AnyOf, SkipEmpty>(full, AnyOf(delim)));
}

void SplitStringToHashsetUsing(const std::string& full, const char* delim,
                               __gnu_cxx::hash_set<std::string>* result) {
  AppendSplit(result, Splitter<AnyOf, SkipEmpty>(full, AnyOf(delim)));
}

void SplitStringToHashmapUsing(const std::string& full, const char* delim,
                               __gnu_cxx::hash_map<std::string, std::string>* result) {
  AppendSplit(result, Splitter<AnyOf, SkipEmpty>(full, AnyOf(delim)));
}

void SplitStringIntoNPiecesAllowEmpty(const std::string& full, const char* delim, int pieces,
                                      std::vector<std::string>* result) {
  // Zero stands for no limit. Otherwise n pieces need n - 1 cuts, so 3 becomes a limit of 2, and a
  // negative count is treated as no cuts.
  if (pieces == 0) {
    SplitStringAllowEmpty(full, delim, result);
    return;
  }
  const int limit = pieces - 1 < 0 ? 0 : pieces - 1;
  AppendSplit(result,
              Splitter<LimitImpl<AnyOf>, NoFilter>(full, LimitImpl<AnyOf>(AnyOf(delim), limit)));
}

// The key is the text before the first key delimiter, and the whole run of such delimiters after
// it is skipped, so "a==b" gives a and b. The key is stored before the value is looked for: "a="
// returns false with the key set to a and no values. An empty key, as in "=b", is accepted.
bool SplitStringIntoKeyValues(const std::string& line, const std::string& key_value_delimiters,
                              const std::string& value_value_delimiters, std::string* key,
                              std::vector<std::string>* values) {
  key->clear();
  values->clear();
  const size_t key_end = line.find_first_of(key_value_delimiters);
  if (key_end == std::string::npos) return false;
  key->assign(line, 0, key_end);
  const size_t value_start = line.find_first_not_of(key_value_delimiters, key_end);
  if (value_start == std::string::npos) return false;
  const std::string value_text = line.substr(value_start);
  if (value_value_delimiters.empty()) {
    // Without value delimiters the rest of the line is one value, later key delimiters included,
    // so "a=b=c" gives "b=c".
    values->push_back(value_text);
    return true;
  }
  SplitStringUsing(value_text, value_value_delimiters.c_str(), values);
  // The rest may consist of value delimiters alone, in which case no value remains and the line
  // fails.
  return !values->empty();
}

// A bad pair does not stop the work; it makes the result false and still adds an entry. With "="
// and ",", the line "a=1,b,c=" gives (a, 1), an entry with both parts empty, and (c, empty).
bool SplitStringIntoKeyValuePairs(const std::string& line,
                                  const std::string& key_value_delimiters,
                                  const std::string& key_value_pair_delimiters,
                                  std::vector<std::pair<std::string, std::string>>* kv_pairs) {
  kv_pairs->clear();
  std::vector<std::string> pairs;
  if (key_value_pair_delimiters.empty()) {
    pairs.push_back(line);
  } else {
    SplitStringUsing(line, key_value_pair_delimiters.c_str(), &pairs);
  }
  bool success = true;
  std::string key;
  std::vector<std::string> values;
  for (const std::string& pair : pairs) {
    // The empty fourth argument keeps the value whole, so values holds one element or none. The
    // callee clears key and values first, so nothing carries over from the previous pair.
    if (!SplitStringIntoKeyValues(pair, key_value_delimiters, "", &key, &values)) {
      success = false;
    }
    kv_pairs->emplace_back(key, values.empty() ? std::string() : values[0]);
  }
  return success;
}

namespace {

// Calls add(piece) for each piece of full between unescaped delimiters.
template <typename Add>
void SplitWithEscaping(StringPiece full, const strings::CharSet& delimiters, bool allow_empty,
                       Add add) {
  // A backslash cannot be both the escape and a delimiter: the loop tests for delimiters first, so
  // it would never act as an escape.
  CHECK(!delimiters.Test('\\')) << "\\ is not allowed as a delimiter.";
  std::string piece;
  const char* const end = full.end();
  for (const char* p = full.data(); p != end; ++p) {
    if (delimiters.Test(*p)) {
      if (allow_empty || !piece.empty()) add(std::move(piece));
      // A string that has been moved from has an unspecified content, so it must be cleared before
      // it is filled again.
      piece.clear();
    } else if (*p == '\\' && p + 1 != end) {
      // The backslash is dropped when it protects a delimiter or another backslash, and otherwise
      // kept. With a comma as delimiter, a\,b gives "a,b" while a\n keeps both characters. A
      // backslash at the very end has nothing to protect and is copied by the last branch.
      if (!delimiters.Test(p[1]) && p[1] != '\\') piece += '\\';
      // Stepping over the escaped byte here keeps the loop from testing it as a delimiter.
      piece += *++p;
    } else {
      piece += *p;
    }
  }
  // The last piece has no delimiter after it. When empty pieces are allowed, an empty text
  // therefore yields one empty piece.
  if (allow_empty || !piece.empty()) add(std::move(piece));
}

}  // namespace

void SplitStringWithEscaping(StringPiece full, const strings::CharSet& delimiters,
                             std::vector<std::string>* result) {
  SplitWithEscaping(full, delimiters, false,
                    [result](std::string&& s) { result->push_back(std::move(s)); });
}

void SplitStringWithEscapingAllowEmpty(StringPiece full, const strings::CharSet& delimiters,
                                       std::vector<std::string>* result) {
  SplitWithEscaping(full, delimiters, true,
                    [result](std::string&& s) { result->push_back(std::move(s)); });
}

void SplitStringWithEscapingToHashset(StringPiece full, const strings::CharSet& delimiters,
                                      __gnu_cxx::hash_set<std::string>* result) {
  SplitWithEscaping(full, delimiters, false,
                    [result](std::string&& s) { result->insert(std::move(s)); });
}

void SplitStringWithEscapingToSet(StringPiece full, const strings::CharSet& delimiters,
                                  std::set<std::string>* result) {
  SplitWithEscaping(full, delimiters, false,
                    [result](std::string&& s) { result->insert(std::move(s)); });
}

// ---- In-place C-string splits ----

namespace {

bool IsDelimiter(const char* delimiters, char c) {
  // strchr also finds the terminating NUL of its first argument, so without the first test the end
  // of a text would count as a delimiter.
  return c != '\0' && delimiters != nullptr && strchr(delimiters, c) != nullptr;
}

// A template because vector<char*> and vector<const char*> are unrelated types. Tokens are stored
// as the pointers gstrsep returns, with no copy made here, and vec is added to without being
// cleared. A null text adds nothing.
template <typename Pointer>
void SplitToVectorImpl(char* full, const char* delimiters, std::vector<Pointer>* vec,
                       bool omit_empty_strings) {
  if (full == nullptr) return;
  if (delimiters == nullptr) delimiters = "";
  char* next = full;
  while (next != nullptr) {
    char* const token = gstrsep(&next, delimiters);
    if (!omit_empty_strings || *token != '\0') vec->push_back(token);
  }
}

}  // namespace

void SplitToVector(char* full, const char* delimiters, std::vector<char*>* vec,
                   bool omit_empty_strings) {
  SplitToVectorImpl(full, delimiters, vec, omit_empty_strings);
}

void SplitToVector(char* full, const char* delimiters, std::vector<const char*>* vec,
                   bool omit_empty_strings) {
  SplitToVectorImpl(full, delimiters, vec, omit_empty_strings);
}

// Splits line in place: columns point into it, so it must be writable and outlive cols. Unquoted
// columns lose the whitespace around them. Quoting is recognised for the comma alone; with another
// delimiter a quote is an ordinary character.
void SplitCSVLineWithDelimiter(char* line, char delimiter, std::vector<char*>* cols) {
  char* const end = line + strlen(line);
  char* pos = line;
  while (pos < end) {
    while (pos < end && ascii_isspace(*pos) && *pos != delimiter) ++pos;
    // The skip above stops at the delimiter even when that is whitespace itself, as a tab is.
    // Otherwise empty columns between two tabs would be swallowed.
    char* start = pos;
    char* field_end;
    if (delimiter == ',' && *pos == '"') {
      // Copy the quoted text down in place: "" is one quote, a lone " ends.
      start = ++pos;
      // write never gets ahead of read, as each doubled quote puts it one byte further behind. The
      // text "a""b" in quotes becomes a"b, and commas inside the quotes are copied like other
      // bytes.
      char* read = pos;
      char* write = pos;
      while (*read != '\0') {
        if (*read == '"') {
          if (read[1] != '"') {
            ++read;
            break;
          }
          ++read;
        }
        *write++ = *read++;
      }
      field_end = write;
      // The next comma lies after the closing quote; what the copy left
      // behind between the two is stale.
      pos = strchr(read, ',');
      if (pos == nullptr) pos = end;
    } else {
      // pos ends at the delimiter or at the end of the line, while field_end moves back over
      // trailing whitespace. They stay separate because the next column starts from pos.
      pos = strchr(pos, delimiter);
      if (pos == nullptr) pos = end;
      field_end = pos;
      while (field_end > start && ascii_isspace(field_end[-1]) && field_end[-1] != delimiter) {
        --field_end;
      }
    }
    // This has to be read before the NUL is stored, because field_end may be pos itself and the
    // delimiter would be gone.
    const bool ends_in_delimiter = pos + 1 == end && *pos == delimiter;
    *field_end = '\0';
    cols->push_back(start);
    // A delimiter at the very end means one more, empty column, which the loop would not reach.
    // field_end now points to a NUL and serves as that empty string: "a,b," gives a, b and an
    // empty column.
    if (ends_in_delimiter) cols->push_back(field_end);
    ++pos;
  }
}

void SplitCSVLine(char* line, std::vector<char*>* cols) {
  SplitCSVLineWithDelimiter(line, ',', cols);
}

void SplitCSVLineWithDelimiterForStrings(const std::string& line, char delimiter,
                                         std::vector<std::string>* cols) {
  // A private NUL-terminated copy that ends at the line's first NUL.
  const std::unique_ptr<char[]> copy(
      strndup_with_new(line.c_str(), static_cast<int>(line.size())));
  std::vector<char*> columns;
  SplitCSVLineWithDelimiter(copy.get(), delimiter, &columns);
  // The columns point into copy, so they are turned into strings before it is freed on return.
  for (const char* column : columns) cols->emplace_back(column);
}

namespace {

// The bracket pairs of a structured line.
class SymbolPairs {
 public:
  explicit SymbolPairs(const char* pairs) {
    if (pairs == nullptr) return;
    const size_t n = strlen(pairs);
    // The text is read two characters at a time, opener then closer. With an odd length, the last
    // character is paired with itself and so both opens and closes.
    for (size_t i = 0; i < n; i += 2) {
      // A plain char can be negative, and as an index it would fall before the tables, so the
      // bytes go through unsigned char.
      const unsigned char open = pairs[i];
      const unsigned char close = i + 1 < n ? pairs[i + 1] : pairs[i];
      is_open_[open] = true;
      closer_[open] = static_cast<char>(close);
      is_close_[close] = true;
    }
  }
  bool IsOpen(char c) const { return is_open_[static_cast<unsigned char>(c)]; }
  bool IsClose(char c) const { return is_close_[static_cast<unsigned char>(c)]; }
  char CloserOf(char c) const { return closer_[static_cast<unsigned char>(c)]; }

 private:
  bool is_open_[256] = {};
  bool is_close_[256] = {};
  char closer_[256] = {};
};

// Walks line[0, size) and calls split(i) at each delimiter outside brackets.
// Returns size on success, else the index of the offending byte (size for an
// unclosed bracket), with *ok false.
template <typename Split>
size_t WalkStructuredLine(const char* line, size_t size, char delimiter,
                          const SymbolPairs& pairs, bool with_escapes, bool* ok, Split split) {
  // A stack of the closers still owed, innermost last. In "a,(b,c),d" it holds a closing
  // parenthesis from index 2 to 6, so the cuts fall at 1 and 7 and not at 4.
  std::vector<char> expected;
  bool skip = false;
  for (size_t i = 0; i < size; ++i) {
    const char c = line[i];
    // The byte after a backslash is passed over whatever it is, so an escaped bracket or delimiter
    // has no effect. The backslash itself stays in the text.
    if (with_escapes && skip) {
      skip = false;
    } else if (with_escapes && c == '\\') {
      skip = true;
    } else if (c == delimiter && expected.empty()) {
      split(i);
    } else if (!expected.empty() && c == expected.back()) {
      expected.pop_back();
    } else if (pairs.IsOpen(c)) {
      expected.push_back(pairs.CloserOf(c));
    } else if (pairs.IsClose(c)) {
      *ok = false;
      return i;
    }
  }
  *ok = expected.empty();
  return size;
}

char* SplitStructuredLineImpl(char* line, char delimiter, const char* symbol_pairs,
                              std::vector<char*>* cols, bool with_escapes) {
  const SymbolPairs pairs(symbol_pairs);
  CHECK(cols);
  // The first column is stored before the walk, so a line without delimiters, even an empty one,
  // still gives one column. Columns found before an error stay in cols, and the cuts already made
  // stay in line.
  cols->push_back(line);
  bool ok;
  // The length is taken once before the walk, so the NULs written during it do not shorten the
  // line being walked.
  const size_t at = WalkStructuredLine(line, strlen(line), delimiter, pairs, with_escapes, &ok,
                                       [line, cols](size_t i) {
                                         line[i] = '\0';
                                         cols->push_back(line + i + 1);
                                       });
  // On success the result is null. Otherwise it points at the unmatched closer, or at the line's
  // terminating NUL when a bracket was left open.
  return ok ? nullptr : line + at;
}

bool SplitStructuredLineImpl(StringPiece line, char delimiter, const char* symbol_pairs,
                             std::vector<StringPiece>* cols, bool with_escapes) {
  const SymbolPairs pairs(symbol_pairs);
  CHECK_NOTNULL(cols);
  // The newest piece always reaches to the end of the line and is shortened when the next
  // delimiter turns up: "a,b" starts as one piece, then becomes "a" and "b". After an error the
  // last piece is therefore left uncut.
  cols->push_back(line);
  bool ok;
  WalkStructuredLine(line.data(), line.size(), delimiter, pairs, with_escapes, &ok,
                     [line, cols](size_t i) {
                       // The reference has to be used up before the push_back below, which may
                       // move the vector's storage.
                       StringPiece& last = cols->back();
                       last = StringPiece(last.data(),
                                          static_cast<int>(line.data() + i - last.data()));
                       cols->push_back(StringPiece(line.data() + i + 1,
                                                   static_cast<int>(line.size() - i - 1)));
                     });
  return ok;
}

}  // namespace

char* SplitStructuredLine(char* line, char delimiter, const char* symbol_pairs,
                          std::vector<char*>* cols) {
  return SplitStructuredLineImpl(line, delimiter, symbol_pairs, cols, false);
}

char* SplitStructuredLineWithEscapes(char* line, char delimiter, const char* symbol_pairs,
                                     std::vector<char*>* cols) {
  return SplitStructuredLineImpl(line, delimiter, symbol_pairs, cols, true);
}

bool SplitStructuredLine(StringPiece line, char delimiter, const char* symbol_pairs,
                         std::vector<StringPiece>* cols) {
  return SplitStructuredLineImpl(line, delimiter, symbol_pairs, cols, false);
}

bool SplitStructuredLineWithEscapes(StringPiece line, char delimiter, const char* symbol_pairs,
                                    std::vector<StringPiece>* cols) {
  return SplitStructuredLineImpl(line, delimiter, symbol_pairs, cols, true);
}

// ---- Token cursors ----

std::string SplitOneStringToken(const char** source, const char* delim) {
  // The cursor turns null once the last token is handed out, and that is how a caller knows to
  // stop, because an empty token is a legitimate result: "a,,b" gives a, an empty token and b.
  const char* const start = *source;
  if (start == nullptr) return std::string();
  const char* const found = delim == nullptr ? nullptr : strpbrk(start, delim);
  if (found == nullptr) {
    *source = nullptr;
    return std::string(start);
  }
  *source = found + 1;
  return std::string(start, found - start);
}

namespace {

using strings::internal::StrToL32;
using strings::internal::StrToUL32;

// Moves the cursor past one number and at most one delimiter, and sets it to null when the text
// ends with the number. On failure the cursor stays put, but value has already been overwritten:
// "12x" stores 12 and returns false. Range errors are not examined, so a number out of range
// counts as read with whatever value the conversion gives.
template <typename T, typename Convert>
bool SplitOneNumberToken(const char** source, const char* delim, T* value, Convert convert) {
  const char* const start = *source;
  if (start == nullptr) return false;
  char* end;
  *value = convert(start, &end);
  // The converters leave end at the start when they find no number, which also makes an empty text
  // after a final delimiter fail.
  if (end == start) return false;
  if (*end == '\0') {
    *source = nullptr;
    return true;
  }
  if (IsDelimiter(delim, *end)) {
    *source = end + 1;
    return true;
  }
  return false;
}

}  // namespace

bool SplitOneIntToken(const char** source, const char* delim, int* value) {
  // Base 0 follows the C prefixes, so "010" is 8 and "0x10" is 16. The Decimal variants pass 10
  // and read "010" as 10.
  return SplitOneNumberToken(source, delim, value,
                             [](const char* s, char** e) { return StrToL32(s, e, 0); });
}
bool SplitOneInt32Token(const char** source, const char* delim, int32_t* value) {
  return SplitOneNumberToken(source, delim, value,
                             [](const char* s, char** e) { return StrToL32(s, e, 0); });
}
bool SplitOneUint32Token(const char** source, const char* delim, uint32_t* value) {
  return SplitOneNumberToken(source, delim, value,
                             [](const char* s, char** e) { return StrToUL32(s, e, 0); });
}
bool SplitOneInt64Token(const char** source, const char* delim, int64_t* value) {
  return SplitOneNumberToken(source, delim, value,
                             [](const char* s, char** e) { return strtoll(s, e, 0); });
}
bool SplitOneUint64Token(const char** source, const char* delim, uint64_t* value) {
  return SplitOneNumberToken(source, delim, value,
                             [](const char* s, char** e) { return strtoull(s, e, 0); });
}
bool SplitOneDoubleToken(const char** source, const char* delim, double* value) {
  return SplitOneNumberToken(source, delim, value,
                             [](const char* s, char** e) { return strtod(s, e); });
}
bool SplitOneFloatToken(const char** source, const char* delim, float* value) {
  return SplitOneNumberToken(source, delim, value, [](const char* s, char** e) {
    return static_cast<float>(strtod(s, e));
  });
}
bool SplitOneDecimalIntToken(const char** source, const char* delim, int* value) {
  return SplitOneNumberToken(source, delim, value,
                             [](const char* s, char** e) { return StrToL32(s, e, 10); });
}
bool SplitOneDecimalInt32Token(const char** source, const char* delim, int32_t* value) {
  return SplitOneNumberToken(source, delim, value,
                             [](const char* s, char** e) { return StrToL32(s, e, 10); });
}
bool SplitOneDecimalUint32Token(const char** source, const char* delim, uint32_t* value) {
  return SplitOneNumberToken(source, delim, value,
                             [](const char* s, char** e) { return StrToUL32(s, e, 10); });
}
bool SplitOneDecimalInt64Token(const char** source, const char* delim, int64_t* value) {
  return SplitOneNumberToken(source, delim, value,
                             [](const char* s, char** e) { return strtoll(s, e, 10); });
}
bool SplitOneDecimalUint64Token(const char** source, const char* delim, uint64_t* value) {
  return SplitOneNumberToken(source, delim, value,
                             [](const char* s, char** e) { return strtoull(s, e, 10); });
}
bool SplitOneHexUint32Token(const char** source, const char* delim, uint32_t* value) {
  return SplitOneNumberToken(source, delim, value,
                             [](const char* s, char** e) { return StrToUL32(s, e, 16); });
}
bool SplitOneHexUint64Token(const char** source, const char* delim, uint64_t* value) {
  return SplitOneNumberToken(source, delim, value,
                             [](const char* s, char** e) { return strtoull(s, e, 16); });
}

// ---- Numbers and ranges ----

bool SplitRange(const char* rangestr, int* from, int* to) {
  // Whitespace ends a range just as the NUL does, so text after a blank is ignored.
  auto is_end = [](char c) { return c == '\0' || ascii_isspace(c); };
  // Missing bounds leave from and to as the caller set them, so defaults belong there before the
  // call. An absent or empty range succeeds without touching either.
  if (rangestr == nullptr || is_end(*rangestr)) return true;
  char* end;
  // A leading dash means an open lower end and not a sign: "-5" sets to to 5 and leaves from
  // alone.
  if (*rangestr == '-') {
    const char* m_start = rangestr + 1;
    if (is_end(*m_start)) return true;
    const int m = StrToL32(m_start, &end, 10);
    if (end == m_start || !is_end(*end)) return false;
    *to = m;
    return true;
  }
  const int n = StrToL32(rangestr, &end, 10);
  if (end == rangestr) return false;
  if (is_end(*end)) {
    *from = n;
    return true;
  }
  if (*end != '-') return false;
  const char* const m_start = end + 1;
  if (is_end(*m_start)) {
    *from = n;
    return true;
  }
  const int m = StrToL32(m_start, &end, 10);
  // Both ends are checked before either is stored, so "3-x" fails without changing from.
  if (end == m_start || !is_end(*end)) return false;
  *from = n;
  *to = m;
  return true;
}

namespace {

// Appends numbers separated by whitespace and returns the position where reading stopped. "1 2 x"
// gives 1 and 2 and a pointer to the blank before the x, since a failed conversion does not move
// the position.
template <typename T, typename Convert>
const char* SplitLeadingDecValues(const char* text, std::vector<T>* vec, Convert convert) {
  const char* position = text;
  for (;;) {
    char* end;
    const T value = convert(position, &end);
    if (end == position) break;
    vec->push_back(value);
    position = end;
    // The conversion would accept a sign straight after a number, so without this test "3-4" would
    // be read as 3 and -4.
    if (!ascii_isspace(*position)) break;
  }
  return position;
}

}  // namespace

const char* SplitLeadingDec32Values(const char* text, std::vector<int32_t>* vec) {
  return SplitLeadingDecValues(text, vec,
                               [](const char* s, char** e) { return StrToL32(s, e, 10); });
}

const char* SplitLeadingDec64Values(const char* text, std::vector<int64_t>* vec) {
  return SplitLeadingDecValues(
      text, vec, [](const char* s, char** e) { return static_cast<int64_t>(strtoll(s, e, 10)); });
}

// ---- Clipping at whitespace ----

namespace {

// Where to cut text (longer than max_len bytes) so that the kept part, with
// the marker when one is due, fits in max_len: at the last whitespace byte
// in the look-back window, else at the full room.
size_t CutPosition(const char* text, int max_len, bool marker) {
  // The marker's 3 bytes are taken out of the limit, so the kept text and the marker together stay
  // within max_len.
  const int room = marker ? max_len - 3 : max_len;
  const int lower = room >= kCutLookBack ? max_len - kCutLookBack : 0;
  // Starting at room itself is valid because the text is longer than max_len. A blank exactly
  // there keeps the full room, and the blank stays outside the kept part.
  int pos = room;
  while (!ascii_isspace(text[pos]) && pos > lower) --pos;
  // Reaching the lower bound counts as finding no blank, even if one stands there. A cut at a
  // blank is thus above 0, which keeps SplitStringToLines from making an empty line and standing
  // still.
  return pos == lower ? room : pos;
}

}  // namespace

void ClipString(std::string* full, int max_len) {
  const size_t length = strlen(full->c_str());
  // A negative max_len turns into a very large number through the unsigned cast, so the string is
  // left as it is.
  if (length <= static_cast<size_t>(static_cast<unsigned>(max_len))) return;
  // A limit of 3 or less leaves no room for text beside the marker, so the cut is made without
  // one.
  full->erase(CutPosition(full->c_str(), max_len, max_len > 3));
  if (max_len > 3) full->append(kCutMarker);
}

void SplitStringToLines(const char* full, int max_len, int num_lines,
                        std::vector<std::string>* result) {
  if (max_len <= 0) return;
  const char* rest = full;
  size_t rest_length = strlen(rest);
  for (int i = 0;; ++i) {
    // A remainder that fits becomes the last line, without a marker. An empty text thus yields one
    // empty line.
    if (rest_length <= static_cast<size_t>(max_len)) {
      result->emplace_back(rest, rest_length);
      return;
    }
    // The marker appears on the last permitted line, and just when text is left over, because a
    // remainder that fits has returned above. With num_lines at 0 or below the comparison never
    // holds, and the number of lines is unlimited.
    const bool marker = i == num_lines - 1 && max_len > 3;
    const size_t cut = CutPosition(rest, max_len, marker);
    result->emplace_back(rest, cut);
    if (marker) result->back().append(kCutMarker);
    // The whitespace at the cut is not dropped; it becomes the first byte of the next line.
    rest += cut;
    rest_length -= cut;
    if (num_lines > 0 && i + 1 >= num_lines) return;
  }
}
