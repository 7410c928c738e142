// The splitters on arbitrary text: nothing crashes, and the pieces with the
// separators between them give the text back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "strings/escaping.h"
#include "strings/split.h"

namespace {

using strings::delimiter::AnyOf;
using strings::delimiter::FixedLength;
using strings::delimiter::LimitImpl;
using strings::delimiter::Literal;
using strings::internal::NoFilter;
using strings::internal::Splitter;

void Require(bool ok) {
  if (!ok) abort();
}

// Pieces must tile the text, one separator between neighbours, each
// separator accepted by is_separator.
template <typename IsSeparator>
void RequireTiles(StringPiece text, const std::vector<StringPiece>& pieces, size_t separator,
                  IsSeparator is_separator) {
  // Splitting "a,b," at commas gives "a", "b" and "" at offsets 0, 2 and 4, and the walk must end
  // at 4, the text's length.
  size_t pos = 0;
  for (size_t i = 0; i < pieces.size(); ++i) {
    // Compares addresses and not characters, so a piece must be a view into the text at exactly
    // this place.
    Require(pieces[i].data() == text.data() + pos);
    pos += pieces[i].size();
    if (i + 1 < pieces.size()) {
      // Has to come before the separator is looked at, which would otherwise read beyond the text.
      Require(pos + separator <= static_cast<size_t>(text.size()));
      Require(is_separator(StringPiece(text.data() + pos, separator)));
      pos += separator;
    }
  }
  Require(pos == static_cast<size_t>(text.size()));
}

void Splitters(StringPiece text, const std::string& delims) {
  const std::vector<StringPiece> any = Splitter<AnyOf, NoFilter>(text, AnyOf(delims));
  if (delims.empty()) {
    // With no delimiters a null text gives no pieces, an empty one gives a single empty piece, and
    // "abc" gives one piece per character, 3.
    Require(any.size() == (text.data() == nullptr ? 0 : text.size() == 0 ? 1 : static_cast<size_t>(text.size())));
  } else {
    RequireTiles(text, any, 1, [&](StringPiece s) { return delims.find(s[0]) != std::string::npos; });
    // Tiling alone would accept a splitter that missed a cut; this shows that no delimiter is left
    // inside a piece.
    for (StringPiece p : any) Require(p.find_first_of(delims) == StringPiece::npos);
  }
  // Here the delimiters together form one separator string, unlike above, where each character
  // counts by itself.
  const std::vector<StringPiece> literal = Splitter<Literal, NoFilter>(text, Literal(delims));
  if (!delims.empty()) {
    RequireTiles(text, literal, delims.size(), [&](StringPiece s) { return s == delims; });
  }
  // Between 1 and 7: a comma, code 44, gives 1 + 44 % 7 = 3. The unsigned cast keeps bytes above
  // 127 from making the remainder negative and the length zero or less.
  const int length = 1 + (delims.empty() ? 0 : static_cast<unsigned char>(delims[0]) % 7);
  const std::vector<StringPiece> fixed =
      Splitter<FixedLength, NoFilter>(text, FixedLength(length));
  RequireTiles(text, fixed, 0, [](StringPiece) { return true; });
  // Only the last piece may be short: 8 characters at length 3 split into 3, 3 and 2.
  for (size_t i = 0; i + 1 < fixed.size(); ++i) Require(fixed[i].size() == length);

  // The limit counts cuts and not pieces, so up to limit + 1 pieces are allowed; the last may
  // still contain delimiters.
  const int limit = delims.size();
  const Splitter<LimitImpl<AnyOf>, NoFilter> limited(text, LimitImpl<AnyOf>(AnyOf(delims), limit));
  // A copied splitter must give as many pieces as the one it was copied from.
  const Splitter<LimitImpl<AnyOf>, NoFilter> copy(limited);
  const std::vector<StringPiece> a = limited, b = copy;
  Require(a.size() <= static_cast<size_t>(limit) + 1 && a.size() == b.size());
  if (!delims.empty()) {
    RequireTiles(text, a, 1, [&](StringPiece s) { return delims.find(s[0]) != std::string::npos; });
  }

  // Escaped pieces joined at a delimiter split back into the pieces.
  if (!delims.empty() && delims[0] != '\\' && !any.empty()) {
    // The text is split at the first delimiter only, but the backslash is escaped as well.
    // Otherwise a piece ending in a backslash would hide the delimiter joined after it, and two
    // pieces would come back as one. That is also why a backslash as delimiter is left out.
    strings::CharSet set(delims.substr(0, 1));
    strings::CharSet escape = set;
    escape.Add('\\');
    std::string joined;
    for (size_t i = 0; i < any.size(); ++i) {
      if (i > 0) joined += delims[0];
      strings::BackslashEscape(any[i], escape, &joined);
    }
    std::vector<std::string> back;
    // Empty pieces must be kept, or the counts could not agree.
    SplitStringWithEscapingAllowEmpty(joined, set, &back);
    Require(back.size() == any.size());
    for (size_t i = 0; i < back.size(); ++i) Require(back[i] == any[i].ToString());
  }
}

void LineSplits(const std::string& bytes, const std::string& delims) {
  const std::string line = bytes.c_str();  // C-string forms stop at a NUL
  const char delimiter = delims.empty() ? ',' : delims[0];

  // The splitter cuts the line in place, so it gets a writable copy with its own terminator.
  std::vector<char> buffer(line.begin(), line.end());
  buffer.push_back('\0');
  std::vector<char*> cols;
  SplitCSVLineWithDelimiter(buffer.data(), delimiter, &cols);
  // A column may point at the final NUL, as an empty last column does.
  for (char* col : cols) Require(col >= buffer.data() && col < buffer.data() + buffer.size());

  // The first split has written into the buffer, so the line is copied in afresh.
  buffer.assign(line.begin(), line.end());
  buffer.push_back('\0');
  cols.clear();
  const char* pairs = delims.size() > 1 ? delims.c_str() + 1 : "()";
  // Returns null on success. The form that writes into the buffer and the one that gives views
  // must agree on success and on every column.
  char* failed = SplitStructuredLineWithEscapes(buffer.data(), delimiter, pairs, &cols);
  std::vector<StringPiece> pieces;
  const bool ok = SplitStructuredLineWithEscapes(line, delimiter, pairs, &pieces);
  Require(ok == (failed == nullptr) && pieces.size() == cols.size());
  std::string joined;
  for (size_t i = 0; i < cols.size(); ++i) {
    if (i > 0) joined += delimiter;
    joined += cols[i];
    Require(pieces[i] == StringPiece(cols[i]));
  }
  Require(joined == line);

  const char* cursor = line.c_str();
  size_t tokens = 0;
  while (cursor != nullptr) {
    SplitOneStringToken(&cursor, delims.c_str());
    // Each token but the last uses up a delimiter, so ",," has at most 3. The bound also ends the
    // loop if the cursor stops moving.
    Require(++tokens <= line.size() + 1);
  }
  cursor = line.c_str();
  int64_t value;
  while (SplitOneInt64Token(&cursor, delims.c_str(), &value)) {
  }
  int from, to;
  SplitRange(line.c_str(), &from, &to);
  std::vector<int32_t> values;
  const char* end = SplitLeadingDec32Values(line.c_str(), &values);
  Require(end >= line.c_str() && end <= line.c_str() + line.size());

  // Between 0 and 39: a comma gives 44 % 40 = 4.
  const int max_len = delims.empty() ? 5 : static_cast<unsigned char>(delims[0]) % 40;
  std::string clipped = line;
  ClipString(&clipped, max_len);
  Require(clipped == line || clipped.size() <= static_cast<size_t>(max_len));
  std::vector<std::string> lines;
  SplitStringToLines(line.c_str(), max_len, 0, &lines);
  std::string rejoined;
  for (const std::string& l : lines) {
    Require(l.size() <= static_cast<size_t>(max_len));
    rejoined += l;
  }
  // A limit of 0 is exempt from rejoining; for the others no character may be lost between the
  // lines.
  Require(max_len == 0 || rejoined == line);
}

}  // namespace

// The first byte says how many of the next bytes are delimiters.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1 << 16)) return 0;
  // Limited by what is left: with 3 bytes in all and a first byte of 7, 7 % 4 = 3 is cut to 2 and
  // the text is empty.
  const size_t n = std::min<size_t>(data[0] % 4, size - 1);
  const std::string delims(reinterpret_cast<const char*>(data) + 1, n);
  const std::string text(reinterpret_cast<const char*>(data) + 1 + n, size - 1 - n);
  Splitters(text, delims);
  // A null piece is distinct from an empty text and has its own expected count.
  Splitters(StringPiece(), delims);
  LineSplits(text, delims);
  return 0;
}
