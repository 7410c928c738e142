// UTF-8 text operations: code-point conversion, RFC 3629 validation and
// repair, and lower-casing by the simple lower-case mapping of Unicode 7.0.
#ifndef UTIL_UTF8_INTERNAL_UNILIB_H_
#define UTIL_UTF8_INTERNAL_UNILIB_H_

#include <cstdint>
#include <string>
#include <vector>

#include "strings/stringpiece.h"

// Replaces *codepoints with the code points of the text. Every byte of a
// malformed or incomplete sequence becomes one U+FFFD; encoded surrogates
// decode as themselves.
void Utf8ToCodepoints(const char* bytes, int length, std::vector<int32_t>* codepoints);

// The UTF-8 of the code points; surrogates, negative values and values above
// U+10FFFF are written as U+FFFD.
std::string CodepointsToUtf8(const int32_t* codepoints, int count);

// True when the whole text is well-formed UTF-8 (RFC 3629).
bool IsStructurallyValidUtf8(StringPiece text);

// The text itself when valid; else a copy in destination (room for the
// text's length) with every byte at which validation stops replaced.
StringPiece CoerceToStructurallyValidUtf8(StringPiece text, char* destination,
                                          char replacement);

// Lower-cases code point by code point (U+0130 becomes plain i; no
// final-sigma rule). Invalid text is logged, its bad bytes become spaces,
// and the repaired text is lowered.
std::string ToLowerUtf8(const char* text, int length);
// Text of 2^31 bytes or more is logged and returned unchanged.
std::string ToLowerUtf8(const std::string& text);

// Lowers valid UTF-8 from text into output and returns the exit code
// (kExitOK, or kExitOutputFull when output ran short; see utf8statetable.h).
// is_plain_text goes to the replacing machine; ascii_fast_path lets ASCII
// runs pass word by word instead of through the machine.
int ToLowerUtf8Internal(StringPiece text, StringPiece output, int* bytes_consumed,
                        int* bytes_filled, int* chars_changed, bool is_plain_text,
                        bool ascii_fast_path);

#endif  // UTIL_UTF8_INTERNAL_UNILIB_H_
