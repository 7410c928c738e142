#include "strings/escaping.h"

namespace strings {
namespace {

bool IsHexDigit(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

std::string CEscapeInternal(const char* source, int length, bool use_hex,
                            bool utf8_safe) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length > 0 ? length : 0);
  bool last_hex_escape = false;
  for (int k = 0; k < length; ++k) {
    const unsigned char c = source[k];
    bool is_hex_escape = false;
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\"': out += "\\\""; break;
      case '\'': out += "\\'"; break;
      case '\\': out += "\\\\"; break;
      default:
        if ((!utf8_safe || c < 0x80) &&
            (c < 0x20 || c > 0x7E || (last_hex_escape && IsHexDigit(c)))) {
          if (use_hex) {
            const char escape[4] = {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
            out.append(escape, 4);
            is_hex_escape = true;
          } else {
            const char escape[4] = {'\\', static_cast<char>('0' + (c >> 6)),
                                    static_cast<char>('0' + ((c >> 3) & 7)),
                                    static_cast<char>('0' + (c & 7))};
            out.append(escape, 4);
          }
        } else {
          out += static_cast<char>(c);
        }
    }
    last_hex_escape = is_hex_escape;
  }
  return out;
}

std::string CHexEscape(StringPiece src) {
  return CEscapeInternal(src.data(), src.size(), true, false);
}

}  // namespace strings
