// The shared library exports the string toolkit under its own names: a
// lost export (a missing MQ_EXPORT, a renamed function) fails here.

#include <set>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "strings/testing/exported_symbols.h"

namespace {

#ifdef MQ_SHARED_LIBRARY_PATH
// Qualified names of what the library exports.
std::set<std::string> ExportedNames(const std::string& path) {
  // Overloads share one qualified name, so the set folds them into a single entry and count() can
  // only be 0 or 1.
  std::set<std::string> names;
  for (const std::string& signature : strings::testing::ExportedSignatures(path)) {
    names.insert(strings::testing::SymbolName(signature));
  }
  return names;
}
#endif

// Uses EXPECT rather than ASSERT, so the loop goes on after a miss and one run reports every name
// that is absent. Only names are compared, so a changed parameter list goes unnoticed here.
void ExpectExported(const std::set<std::string>& exported,
                    const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    EXPECT_EQ(exported.count(name), 1u) << name << " is not exported";
  }
}

// Holds one set of exported names for the whole suite. It is filled before the first test, read by
// each test body, and stays null when MQ_SHARED_LIBRARY_PATH is not defined.
class ToolkitExportsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
#ifdef MQ_SHARED_LIBRARY_PATH
    // The symbols are read once per suite rather than once per test.
    exported_ = new std::set<std::string>(ExportedNames(MQ_SHARED_LIBRARY_PATH));
#endif
  }
  static void TearDownTestSuite() {
    // Deleting null does nothing, so this also works in a build where the set was not created.
    delete exported_;
    exported_ = nullptr;
  }
  void SetUp() override {
    // A skip inside SetUp keeps the test body from running, and the bodies dereference exported_
    // without a check of their own.
    if (exported_ == nullptr) GTEST_SKIP() << "no shared library in this build";
    // An empty set would let InternalsStayHidden pass without having checked anything, so it stops
    // the test here.
    ASSERT_FALSE(exported_->empty()) << "no dynamic symbols read";
  }
  // Null means that there is no library to inspect, while an empty set means that reading it gave
  // nothing.
  static std::set<std::string>* exported_;
};

std::set<std::string>* ToolkitExportsTest::exported_ = nullptr;

TEST_F(ToolkitExportsTest, StringPieceFunctionsAndTables) {
  // The lookup tables sit at global scope and are listed without a namespace. The call operator is
  // listed up to the word "operator", with no parentheses, and must come out of SymbolName in just
  // that form to be found.
  ExpectExported(*exported_,
                 {"kAsciiPropertyBits", "kAsciiToLower", "kAsciiToUpper",
                  "strings::RemoveLeadingWhitespace", "strings::RemoveTrailingWhitespace",
                  "strings::RemoveWhitespaceContext", "strings::RemoveUntil",
                  "strings::ConsumeLeadingDigits", "strings::EqualIgnoreCase",
                  "strings::StartsWithIgnoreCase", "strings::EndsWithIgnoreCase",
                  "strings::FindIgnoreCase", "strings::FindLongestCommonPrefix",
                  "strings::ParseInt32Prefix", "strings::ParseInt64Prefix",
                  "StringPieceCaseHash::operator"});
}

TEST_F(ToolkitExportsTest, Varint) {
  // Constants and functions go through the same lookup, since a data symbol's name is its own
  // signature.
  ExpectExported(*exported_,
                 {"Varint::kMax32", "Varint::kMax64", "Varint::kSlopBytes",
                  "Varint::kLengthBytesRequired", "Varint::Encode32", "Varint::Encode64",
                  "Varint::Parse32Fallback", "Varint::Parse64Fallback",
                  "Varint::Parse64WithLimit", "Varint::Skip32BackwardSlow",
                  "Varint::Parse32BackwardSlow", "Varint::Skip64BackwardSlow",
                  "Varint::Parse64BackwardSlow", "Varint::Append32Slow",
                  "Varint::Append64Slow", "Varint::EncodeTwo32Values",
                  "Varint::DecodeTwo32ValuesSlow", "Varint::Length32NonInline"});
}

TEST_F(ToolkitExportsTest, ByteSinksAndSources) {
  // The typeinfo and vtable entries matter to code outside the library that derives from these
  // classes or casts between them at run time. It would not link or work across the boundary with
  // the member functions alone.
  ExpectExported(
      *exported_,
      {"typeinfo for strings::ByteSink", "typeinfo for strings::ByteSource",
       "vtable for strings::ByteSink", "vtable for strings::ByteSource",
       "strings::ByteSink::AppendMemBlock", "strings::ByteSink::MinAppendMemBlockLength",
       "strings::ByteSink::GetAppendBuffer", "strings::ByteSink::Flush",
       "strings::ByteSink::ToCordByteSink", "strings::ByteSource::CopyTo",
       "strings::UncheckedArrayByteSink::Append", "strings::CheckedArrayByteSink::Append",
       "strings::GrowingArrayByteSink::GrowingArrayByteSink",
       "strings::GrowingArrayByteSink::Append", "strings::GrowingArrayByteSink::GetBuffer",
       "strings::StringByteSink::Append", "strings::ArrayByteSource::Available",
       "strings::ArrayByteSource::Peek", "strings::ArrayByteSource::Skip",
       "strings::LimitByteSource::Available", "strings::LimitByteSource::Peek",
       "strings::LimitByteSource::Skip", "strings::LimitByteSource::CopyTo"});
}

TEST_F(ToolkitExportsTest, MemoryBlocks) {
  // Constructors are listed as Class::Class. Where only a vtable is listed, that symbol alone
  // stands for the class in this check.
  ExpectExported(*exported_,
                 {"typeinfo for MemBlock", "vtable for MemBlock", "MemBlock::MLockGeneral",
                  "MemBlock::MUnlock", "MemBlock::GetDataIntoMemory", "MemBlock::GetStats",
                  "MemBlock::DiscardPrefix", "MemBlock::DiscardSuffix",
                  "MallocedMemBlock::MallocedMemBlock", "vtable for NewedMemBlock",
                  "StringDataMemBlock::StringDataMemBlock", "MMappedMemBlock::MMappedMemBlock",
                  "MMappedMemBlock::TotalMappedBytes", "AlignedMemBlock::AlignedMemBlock",
                  "vtable for NoCleanupMemBlock"});
}

TEST_F(ToolkitExportsTest, StringAndMemoryUtilities) {
  // StringReplace has two overloads but one entry, which is met as soon as either is exported.
  // ScanForFirstWord is listed twice because one version is global and the other is in namespace
  // strings.
  ExpectExported(
      *exported_,
      {"strnprefix", "strncaseprefix", "strcasesuffix", "strnsuffix", "strncasesuffix",
       "IsAscii", "strings::IsPrint", "OnlyWhitespace", "AdvanceIdentifier", "IsIdentifier",
       "strnstr", "gstrcasestr", "gstrncasestr", "gstrncasestr_split", "strcasestr_alnum",
       "strstr_delimited", "strchrnth", "AdjustedLastPos", "FindNth", "ReverseFindNth",
       "strings::FindEol", "CountSubstring", "int_memmatch", "memcasecmp", "memrchr",
       "memspn", "memcspn", "mempbrk", "StringReplace", "GlobalReplaceSubstring",
       "FastStringAppend", "strndup_with_new", "strdup_with_new", "memdup",
       "UniformInsertString", "InsertString", "gstrsep", "SafeSnprintf", "ScanForFirstWord",
       "strings::ScanForFirstWord", "PrefixSuccessor", "ImmediateSuccessor",
       "FindShortestSeparator", "GetlineFromStdioFile", "FastTimeToBuffer", "memmatch"});
}

TEST_F(ToolkitExportsTest, Numbers) {
  // These are matched as whole strings, so safe_strto32_base being present says nothing about
  // safe_strto64_base.
  ExpectExported(
      *exported_,
      {"safe_strto32_base", "safe_strto64_base", "safe_strtou32_base", "safe_strtou64_base",
       "safe_strtosize_t_base", "safe_strtof", "safe_strtod", "safe_strtob",
       "ParseLeadingInt32Value", "ParseLeadingUInt32Value", "ParseLeadingDec32Value",
       "ParseLeadingUDec32Value", "ParseLeadingInt64Value", "ParseLeadingUInt64Value",
       "ParseLeadingHex64Value", "ParseLeadingDec64Value", "ParseLeadingUDec64Value",
       "ParseLeadingDoubleValue", "ParseLeadingBoolValue", "atoi_kmgt", "ItoaKMGT",
       "FastInt32ToBufferLeft", "FastUInt32ToBufferLeft", "FastInt64ToBufferLeft",
       "FastUInt64ToBufferLeft", "FastHex64ToBuffer", "FastHex32ToBuffer",
       "InternalFastHexToBuffer", "u64tostr_base36", "DoubleToBuffer", "FloatToBuffer",
       "SimpleDtoa", "SimpleFtoa", "SimpleBtoa", "FpToString", "Uint128ToHexString",
       "HexStringToUint128", "AutoDigitStrCmp", "AutoDigitLessThan",
       "StrictAutoDigitLessThan", "HexDigitsPrefix", "ConsumeStrayLeadingZeroes",
       "ParseDoubleRange"});
}

// The opposite check: names in strings::internal must not be visible to users of the library. It
// depends on the non-empty check in SetUp to mean anything.
TEST_F(ToolkitExportsTest, InternalsStayHidden) {
  for (const char* hidden : {"strings::internal::StrToL32", "strings::internal::StrToUL32"}) {
    EXPECT_EQ(exported_->count(hidden), 0u) << hidden;
  }
}

}  // namespace
