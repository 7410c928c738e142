// The shared library exports every split, escaping and codec function under
// its own name, with all of its overloads: a lost export or overload fails
// here. Overloads are told apart by their full signatures.
#include <unistd.h>

#include <map>
#include <string>

#include "gtest/gtest.h"
#include "strings/testing/exported_symbols.h"

namespace {

#ifdef MQ_SHARED_LIBRARY_PATH
// Distinct exported signatures by name.
std::map<std::string, int> ExportedOverloads(const std::string& library) {
  // A name that has not been seen starts at zero when the map inserts it, so a name listed under
  // two signatures ends at 2. The count treats each list entry as a separate overload, so it
  // relies on the list naming a signature once.
  std::map<std::string, int> counts;
  for (const std::string& signature : strings::testing::ExportedSignatures(library)) {
    ++counts[strings::testing::SymbolName(signature)];
  }
  return counts;
}
#endif

// This compares the names in a hand-kept table with the symbols read from the built library. It
// links none of the functions it checks, so a lost symbol shows up as a test failure with its name
// and not as a link error.
TEST(SplitEscapingExportsTest, EveryNameAndOverloadIsExported) {
#ifndef MQ_SHARED_LIBRARY_PATH
  // The skip leaves the test at once. The rest of the body, like the helper above, is compiled
  // only when the library path is defined.
  GTEST_SKIP() << "no shared library in this build";
#else
  const std::string library = MQ_SHARED_LIBRARY_PATH;
  // access returns 0 when the file can be read. A wrong path stops the test here, before symbol
  // reading can turn it into a less clear failure.
  ASSERT_EQ(access(library.c_str(), R_OK), 0) << library;
  const std::map<std::string, int> exported = ExportedOverloads(library);
  // With an empty map each name below would fail with a count of 0. Stopping first leaves one
  // message that points at the symbol reading.
  ASSERT_FALSE(exported.empty()) << "no dynamic symbols read";
  // The number is how many different signatures share the name, so adding or removing an overload
  // means changing it here. SplitToVector has 2, for instance, and can fill a vector of char* or
  // of const char*. Keys must be spelled as SymbolName returns them, with namespace and class but
  // no parameters.
  const std::map<std::string, int> expected = {
      // Delimiters and the splitter.
      {"BytesEqual", 1},
      {"strings::delimiter::AnyOf::AnyOf", 1},
      {"strings::delimiter::AnyOf::Find", 1},
      {"strings::delimiter::FixedLength::FixedLength", 1},
      {"strings::delimiter::FixedLength::Find", 1},
      {"strings::delimiter::Literal::Literal", 1},
      {"strings::delimiter::Literal::Find", 1},
      {"strings::delimiter::SingleChar::Find", 1},
      {"SplitToStringPieces", 1},
      // Split functions.
      {"SplitStringUsing", 1},
      {"SplitStringAllowEmpty", 1},
      {"SplitStringPieceToVector", 1},
      {"SplitStringToSetUsing", 1},
      {"SplitStringToHashsetUsing", 1},
      {"SplitStringToHashmapUsing", 1},
      {"SplitStringIntoNPiecesAllowEmpty", 1},
      {"SplitStringIntoKeyValues", 1},
      {"SplitStringIntoKeyValuePairs", 1},
      {"SplitStringWithEscaping", 1},
      {"SplitStringWithEscapingAllowEmpty", 1},
      {"SplitStringWithEscapingToHashset", 1},
      {"SplitStringWithEscapingToSet", 1},
      // Line, token and range splits.
      {"SplitToVector", 2},
      {"SplitCSVLine", 1},
      {"SplitCSVLineWithDelimiter", 1},
      {"SplitCSVLineWithDelimiterForStrings", 1},
      {"SplitStructuredLine", 2},
      {"SplitStructuredLineWithEscapes", 2},
      {"SplitOneStringToken", 1},
      {"SplitOneIntToken", 1},
      {"SplitOneInt32Token", 1},
      {"SplitOneUint32Token", 1},
      {"SplitOneInt64Token", 1},
      {"SplitOneUint64Token", 1},
      {"SplitOneDoubleToken", 1},
      {"SplitOneFloatToken", 1},
      {"SplitOneDecimalIntToken", 1},
      {"SplitOneDecimalInt32Token", 1},
      {"SplitOneDecimalUint32Token", 1},
      {"SplitOneDecimalInt64Token", 1},
      {"SplitOneDecimalUint64Token", 1},
      {"SplitOneHexUint32Token", 1},
      {"SplitOneHexUint64Token", 1},
      {"SplitRange", 1},
      {"SplitLeadingDec32Values", 1},
      {"SplitLeadingDec64Values", 1},
      {"ClipString", 1},
      {"SplitStringToLines", 1},
      // Escaping and codecs.
      {"strings::CharSet::CharSet", 1},
      {"strings::kDontNeedShellEscapeChars", 1},
      {"strings::CEscapeInternal", 1},
      {"strings::CEscape", 1},
      {"strings::CHexEscape", 1},
      {"strings::Utf8SafeCEscape", 1},
      {"strings::Utf8SafeCHexEscape", 1},
      {"strings::EscapeStrForCSV", 1},
      {"strings::CUnescapeInternal", 2},
      {"strings::CUnescape", 2},
      {"strings::CUnescapeForNullTerminatedString", 2},
      {"strings::UnescapeCEscapeSequences", 2},
      {"strings::UnescapeCEscapeString", 3},
      {"strings::BackslashEscape", 1},
      {"strings::BackslashUnescape", 1},
      {"strings::BackslashUnescapedFind", 1},
      {"strings::QuotedPrintableUnescape", 1},
      {"strings::QEncodingUnescape", 1},
      {"strings::CalculateBase64EscapedLen", 2},
      {"strings::Base64EscapeInternal", 1},
      {"strings::Base64Escape", 3},
      {"strings::WebSafeBase64Escape", 3},
      {"strings::WebSafeBase64EscapeWithPadding", 1},
      {"strings::Base64UnescapeInternal", 1},
      {"strings::Base64Unescape", 1},
      {"strings::WebSafeBase64Unescape", 2},
      {"strings::CalculateBase32EscapedLen", 1},
      {"strings::Base32Escape", 2},
      {"strings::Base32HexEscape", 2},
      {"strings::Base32Unescape", 2},
      {"strings::ValidBase32Byte", 1},
      {"strings::FiveBytesToEightBase32Digits", 1},
      {"strings::GeneralFiveBytesToEightBase32Digits", 1},
      {"strings::EightBase32DigitsToFiveBytes", 1},
      {"strings::EightBase32DigitsToTenHexDigits", 1},
      {"strings::TenHexDigitsToEightBase32Digits", 1},
      {"strings::b2a_hex", 4},
      {"strings::a2b_hex", 4},
      {"strings::b2a_bin", 1},
      {"strings::a2b_bin", 1},
      {"strings::EscapeFileName", 1},
      {"strings::UnescapeFileName", 1},
      {"strings::ShellEscape", 1},
      {"strings::ByteStringToAscii", 1},
      {"strings::ByteStringFromAscii", 1},
      {"strings::CleanStringLineEndings", 2},
  };
  // The walk follows the table, so an exported name that has no entry here goes unnoticed. A new
  // function is guarded only once it is added above.
  for (const auto& name : expected) {
    const auto found = exported.find(name.first);
    // A name that is not exported counts as 0 and fails the same comparison as a lost overload.
    // The match is exact, so 3 signatures against an expected 2 fail as well. EXPECT lets the loop
    // go on, and one run reports all the names that differ.
    EXPECT_EQ(found == exported.end() ? 0 : found->second, name.second) << name.first;
  }
#endif
}

}  // namespace
