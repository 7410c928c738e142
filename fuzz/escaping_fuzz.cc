// Escapers and codecs on arbitrary bytes: every escape unescapes to the
// input, every decoder takes any text without crashing or writing past its
// output, and decoded Base64/Base32 re-encodes to what decodes the same.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "strings/escaping.h"
#include "strings/stringpiece.h"

namespace {

// Calls abort() directly instead of assert, so the checks also hold in builds where assert is
// compiled out.
void Require(bool ok) {
  if (!ok) abort();
}

void RoundTrips(const std::string& bytes) {
  const unsigned char* u = reinterpret_cast<const unsigned char*>(bytes.data());
  const int n = static_cast<int>(bytes.size());
  std::string back, error;
  // Four styles of escape share one unescaper, so each must stay within the syntax it reads.
  for (const std::string& escaped :
       {strings::CEscape(bytes), strings::CHexEscape(bytes), strings::Utf8SafeCEscape(bytes),
        strings::Utf8SafeCHexEscape(bytes)}) {
    Require(strings::CUnescape(escaped, &back, &error) && back == bytes);
  }

  // With the backslash in the set, any text comes back.
  strings::CharSet set(bytes.substr(0, 2));
  // Without it a backslash already in the text would look like an escape on the way back. With it,
  // a text of "a" and a backslash becomes backslash, "a", backslash, backslash, and unescaping
  // restores both characters.
  set.Add('\\');
  std::string escaped;
  strings::BackslashEscape(bytes, set, &escaped);
  // Still holds the text of the last C unescape, which must not mix with what the next call
  // writes.
  back.clear();
  strings::BackslashUnescape(escaped, set, &back);
  Require(back == bytes);
  // Every character of the set now has a backslash before it, so a search for a bare one finds
  // nothing.
  Require(strings::BackslashUnescapedFind(escaped, set) == StringPiece::npos);

  for (bool pad : {true, false}) {
    std::string b64;
    strings::Base64Escape(u, n, &b64, pad);
    // Four bytes take 8 characters with padding and 6 without. Empty input is expected to give
    // empty text and is kept away from the length function.
    Require(static_cast<int>(b64.size()) == (n == 0 ? 0 : strings::CalculateBase64EscapedLen(n, pad)));
    Require(strings::Base64Unescape(b64, &back) && back == bytes);
    strings::WebSafeBase64Escape(u, n, &b64, pad);
    Require(strings::WebSafeBase64Unescape(b64, &back) && back == bytes);
    // The char-buffer forms at exactly the needed size.
    if (n > 0) {
      // Neither buffer has a spare byte for a terminator, so a write one past the end leaves the
      // allocation, where a sanitizer reports it.
      const int need = strings::CalculateBase64EscapedLen(n, pad);
      std::unique_ptr<char[]> exact(new char[need]);
      Require(strings::WebSafeBase64Escape(u, n, exact.get(), need, pad) == need);
      std::unique_ptr<char[]> decoded(new char[n]);
      Require(strings::WebSafeBase64Unescape(exact.get(), need, decoded.get(), n) == n);
      Require(memcmp(decoded.get(), u, n) == 0);
    }
  }

  std::string b32;
  strings::Base32Escape(bytes, &b32);
  Require(strings::Base32Unescape(b32.data(), b32.size(), &back) && back == bytes);

  Require(strings::a2b_hex(strings::b2a_hex(bytes)) == bytes);
  std::string hex;
  strings::ByteStringToAscii(bytes, n, &hex);
  Require(strings::ByteStringFromAscii(hex, &back) && back == bytes);
  // The flag must be the same in both directions; both of its values are tried.
  Require(strings::a2b_bin(strings::b2a_bin(bytes, true), true) == bytes);
  Require(strings::a2b_bin(strings::b2a_bin(bytes, false), false) == bytes);

  std::string name;
  strings::EscapeFileName(bytes, &name);
  // The result must serve as a single path component. A slash would split it, and "." or ".."
  // would name a directory, so those inputs have to come out changed.
  Require(name != "." && name != ".." && name.find('/') == std::string::npos);
  back.clear();
  strings::UnescapeFileName(name, &back);
  Require(back == bytes);

  // At worst every character is a quote and gets doubled, plus the terminator: five quotes need 2
  // * 5 + 1 = 11 bytes.
  char* const csv = new char[2 * bytes.size() + 1];
  const std::string c_text = bytes.c_str();  // up to the first NUL
  Require(strings::EscapeStrForCSV(c_text.c_str(), csv, 2 * bytes.size() + 1) >= 0);
  delete[] csv;
}

// Decoders on text that is no encoding at all.
void Decoders(const std::string& text) {
  std::string out, error;
  // The char* forms need only the source's size.
  std::unique_ptr<char[]> dest(new char[text.size() + 1]);
  // Starts at 0, so the bound below compares a defined value even if a failing call leaves it
  // alone.
  int length = 0;
  strings::CUnescape(text, dest.get(), &length, &error);
  strings::CUnescapeForNullTerminatedString(text, dest.get(), &length, &error);
  Require(length <= static_cast<int>(text.size()));
  strings::CUnescape(text, &out, nullptr);
  std::vector<std::string> errors;
  // This form reads a C string, so its bound is the length up to the first NUL: for "a", NUL, "b"
  // that is 1 and not 3.
  const int n = strings::UnescapeCEscapeString(text, &out, &errors);
  Require(n == static_cast<int>(out.size()) && out.size() <= strlen(text.c_str()));

  // Compares decoded bytes and not the text, since several texts can decode alike: "QQ==" and "QQ"
  // both give "A".
  if (strings::Base64Unescape(text, &out)) {
    std::string again, decoded;
    strings::Base64Escape(out, &again);
    Require(strings::Base64Unescape(again, &decoded) && decoded == out);
  }
  strings::WebSafeBase64Unescape(text, &out);
  // With no destination the call only reports the length the string form would produce, or -1
  // where that form fails.
  Require(strings::WebSafeBase64Unescape(text.data(), text.size(), nullptr, 0) ==
          (strings::WebSafeBase64Unescape(text, &out) ? static_cast<int>(out.size()) : -1));
  if (strings::Base32Unescape(text.data(), text.size(), &out)) {
    std::string again, decoded;
    strings::Base32Escape(out, &again);
    Require(strings::Base32Unescape(again.data(), again.size(), &decoded) && decoded == out);
  }
  // Decoding can shorten text but not lengthen it: the three characters "=41" become one byte.
  Require(strings::QuotedPrintableUnescape(text).size() <= text.size());
  Require(strings::QEncodingUnescape(text).size() <= text.size());
  strings::a2b_hex(StringPiece(text));
  strings::a2b_bin(text, true);
  strings::ByteStringFromAscii(text, &out);
  out.clear();
  strings::UnescapeFileName(text, &out);
  strings::ShellEscape(text);
  std::string lines = text;
  strings::CleanStringLineEndings(&lines, true);
  Require(lines.find('\r') == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Lengths up to 65536 fit an int with ample room, also after the growth that escaping brings.
  if (size > (1 << 16)) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  RoundTrips(bytes);
  Decoders(bytes);
  return 0;
}
