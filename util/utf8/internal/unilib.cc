#include "util/utf8/internal/unilib.h"

#include "util/utf8/internal/rune.h"

void Utf8ToCodepoints(const char* bytes, int length, std::vector<int32_t>* codepoints) {
  codepoints->clear();
  codepoints->reserve(length > 0 ? length : 0);
  int pos = 0;
  while (pos < length) {
    Rune r;
    const int taken = charntorune(&r, bytes + pos, length - pos);
    codepoints->push_back(r);
    // Only a spelled-out EF BF BD takes its bytes; a bad byte is one U+FFFD.
    pos += (r == Runeerror && taken != 3) ? 1 : taken;
  }
}

std::string CodepointsToUtf8(const int32_t* codepoints, int count) {
  std::string out;
  out.reserve(count > 0 ? count : 0);
  for (int k = 0; k < count; ++k) {
    Rune v = codepoints[k];
    if (v < 0 || (v >= 0xD800 && v < 0xE000) || v > Runemax) v = Runeerror;
    char buf[UTFmax];
    out.append(buf, runetochar(buf, &v));
  }
  return out;
}
