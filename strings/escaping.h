// C-style escaping of arbitrary bytes into printable text.
#ifndef STRINGS_ESCAPING_H_
#define STRINGS_ESCAPING_H_

#include <string>

#include "mobile/base/export.h"
#include "strings/stringpiece.h"

namespace strings {

// \n \r \t \" \' \\ as two-character escapes; other bytes outside 0x20-0x7E
// as \xhh (use_hex) or \ooo. With utf8_safe, bytes from 0x80 are kept. A hex
// digit right after a \x escape is escaped too, so it cannot extend it.
MQ_EXPORT std::string CEscapeInternal(const char* source, int length, bool use_hex,
                                      bool utf8_safe);

MQ_EXPORT std::string CHexEscape(StringPiece src);

}  // namespace strings

#endif  // STRINGS_ESCAPING_H_
