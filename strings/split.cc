#include "strings/split.h"

namespace strings {
namespace delimiter {

Literal::Literal(StringPiece literal) : delimiter_(literal.ToString()) {}

StringPiece Literal::Find(StringPiece text, StringPiece::size_type pos) const {
  if (delimiter_.empty()) {
    // Cut after the byte at pos; an empty text has nothing to cut.
    if (text.empty()) return StringPiece(text.end(), 0);
    return StringPiece(text.data() + pos + 1, 0);
  }
  const StringPiece::size_type found = text.find(delimiter_, pos);
  if (found == StringPiece::npos) return StringPiece(text.end(), 0);
  return StringPiece(text.data() + found, static_cast<int>(delimiter_.size()));
}

}  // namespace delimiter
}  // namespace strings

std::vector<StringPiece> SplitToStringPieces(StringPiece text,
                                             const strings::delimiter::Literal& literal) {
  return strings::internal::Splitter<strings::delimiter::Literal, strings::SkipEmpty>(
      text, literal);
}
