// UTF-8 text operations: conversion to and from code points.
#ifndef UTIL_UTF8_INTERNAL_UNILIB_H_
#define UTIL_UTF8_INTERNAL_UNILIB_H_

#include <cstdint>
#include <string>
#include <vector>

// Replaces *codepoints with the code points of the text. Every byte of a
// malformed or incomplete sequence becomes one U+FFFD; encoded surrogates
// decode as themselves.
void Utf8ToCodepoints(const char* bytes, int length, std::vector<int32_t>* codepoints);

// The UTF-8 of the code points; surrogates, negative values and values above
// U+10FFFF are written as U+FFFD.
std::string CodepointsToUtf8(const int32_t* codepoints, int count);

#endif  // UTIL_UTF8_INTERNAL_UNILIB_H_
