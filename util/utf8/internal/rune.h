// UTF-8 runes: decode and encode one code point at a time. Malformed input
// decodes as Runeerror (U+FFFD); encoded surrogates decode as themselves.
#ifndef UTIL_UTF8_INTERNAL_RUNE_H_
#define UTIL_UTF8_INTERNAL_RUNE_H_

#include "mobile/base/export.h"

typedef signed int Rune;

enum {
  UTFmax = 4,           // most bytes of one rune
  Runeself = 0x80,      // runes below this are one byte
  Runeerror = 0xFFFD,   // the replacement rune
  Runemax = 0x10FFFF,   // largest code point
};

extern "C" {

// Decodes the rune at str from at most length bytes into *rune and returns
// the bytes taken; 0 when the bytes held so far are an incomplete sequence.
MQ_EXPORT int charntorune(Rune* rune, const char* str, int length);
// The same for NUL-terminated text.
MQ_EXPORT int chartorune(Rune* rune, const char* str);
// True unless the decoded rune is a Runeerror that the text did not spell out.
MQ_EXPORT int isvalidcharntorune(const char* str, int length, Rune* rune, int* consumed);
// Writes the UTF-8 of *rune (EF BF BD above U+10FFFF) into str (room for
// UTFmax) and returns the byte count.
MQ_EXPORT int runetochar(char* str, const Rune* rune);
MQ_EXPORT int runelen(Rune rune);
MQ_EXPORT int runenlen(const Rune* runes, int count);
// 1 when the first n bytes hold a whole sequence, judged by the lead byte.
MQ_EXPORT int fullrune(const char* str, int n);

}  // extern "C"

#endif  // UTIL_UTF8_INTERNAL_RUNE_H_
