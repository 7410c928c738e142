// printf-style formatting into a std::string.
#ifndef STRINGS_STRINGPRINTF_H_
#define STRINGS_STRINGPRINTF_H_

#include <cstdarg>
#include <string>

// Appends the formatted text to *dest; results under 1024 bytes need no heap.
void StringAppendV(std::string* dest, const char* format, va_list ap)
    __attribute__((format(printf, 2, 0)));

std::string StringPrintf(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

#endif  // STRINGS_STRINGPRINTF_H_
