// What a shared library exports, read from its ELF dynamic symbol table, for
// the tests that a lost export must fail.
#ifndef STRINGS_TESTING_EXPORTED_SYMBOLS_H_
#define STRINGS_TESTING_EXPORTED_SYMBOLS_H_

#include <set>
#include <string>

namespace strings {
namespace testing {

// Demangled signatures of the symbols the library defines with default
// visibility; empty when the file is not a readable 64-bit ELF object.
std::set<std::string> ExportedSignatures(const std::string& path);

// The qualified name of a signature: parameters and ABI tags cut off
// ("typeinfo for X" and "vtable for X" stay whole).
std::string SymbolName(const std::string& signature);

}  // namespace testing
}  // namespace strings

#endif  // STRINGS_TESTING_EXPORTED_SYMBOLS_H_
