// Our codecs against Python's base64, binascii, quopri and csv modules, on
// the vectors in testdata/codec_vectors.txt (see make_codec_vectors.py there
// for the command that wrote them).
#include <fstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "strings/escaping.h"
#include "strings/split.h"
#include "strings/stringpiece.h"

namespace {

// One line of the vector file: the kind selects the codec and direction to test. Input and outputs
// are held as raw bytes, already decoded from hex.
struct Vector {
  std::string kind;
  std::string input;
  std::vector<std::string> outputs;
};

// Each line holds tab-separated fields: the kind, the input in hex, then any number of outputs in
// hex. A file that cannot be opened gives an empty list rather than an error; VectorsAreThere
// catches that.
std::vector<Vector> ReadVectors() {
  std::vector<Vector> vectors;
  std::ifstream file("testdata/codec_vectors.txt");
  std::string line;
  while (std::getline(file, line)) {
    std::vector<std::string> fields;
    // Empty fields must be kept, since an empty input or output is written as nothing between
    // tabs; dropping one would shift the fields after it.
    SplitStringAllowEmpty(line, "\t", &fields);
    Vector v;
    v.kind = fields[0];
    v.input = strings::a2b_hex(fields[1]);
    for (size_t i = 2; i < fields.size(); ++i) v.outputs.push_back(strings::a2b_hex(fields[i]));
    vectors.push_back(v);
  }
  return vectors;
}

// Reads the file on first use and shares the list among the tests. The vector is never deleted, so
// no destructor runs at exit.
const std::vector<Vector>& Vectors() {
  static const std::vector<Vector>* const vectors = new std::vector<Vector>(ReadVectors());
  return *vectors;
}

int Count(const std::string& kind) {
  int n = 0;
  for (const Vector& v : Vectors()) n += v.kind == kind;
  return n;
}

// The other tests skip kinds they do not know and would pass on an empty list, so each kind must
// occur at least once.
TEST(CodecDifferentialTest, VectorsAreThere) {
  for (const char* kind : {"b64", "b64_nopad", "b64url", "b64url_nopad", "b32", "b32hex", "hex",
                           "qp", "qenc", "csv"}) {
    EXPECT_GT(Count(kind), 0) << kind;
  }
}

TEST(CodecDifferentialTest, Base64) {
  for (const Vector& v : Vectors()) {
    const bool std_alphabet = v.kind == "b64" || v.kind == "b64_nopad";
    const bool url_alphabet = v.kind == "b64url" || v.kind == "b64url_nopad";
    if (!std_alphabet && !url_alphabet) continue;
    // Only the encoder is told about padding; the decoders below take the padded and the unpadded
    // text through the same call.
    const bool pad = v.kind == "b64" || v.kind == "b64url";
    const std::string& python = v.outputs[0];
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(v.input.data());
    std::string ours;
    if (std_alphabet) {
      strings::Base64Escape(bytes, v.input.size(), &ours, pad);
    } else {
      strings::WebSafeBase64Escape(bytes, v.input.size(), &ours, pad);
    }
    EXPECT_EQ(ours, python) << v.kind << " " << strings::b2a_hex(v.input);
    std::string decoded;
    EXPECT_TRUE(std_alphabet ? strings::Base64Unescape(python, &decoded)
                             : strings::WebSafeBase64Unescape(python, &decoded))
        << python;
    EXPECT_EQ(decoded, v.input) << python;
  }
}

TEST(CodecDifferentialTest, Base32AndHex) {
  for (const Vector& v : Vectors()) {
    // This line runs before the kind is known, and a vector may have no outputs, so outputs[0]
    // cannot be read unconditionally.
    const std::string& python = v.outputs.empty() ? v.input : v.outputs[0];
    std::string ours;
    if (v.kind == "b32") {
      strings::Base32Escape(v.input, &ours);
      EXPECT_EQ(ours, python);
      std::string decoded;
      EXPECT_TRUE(strings::Base32Unescape(python.data(), python.size(), &decoded)) << python;
      EXPECT_EQ(decoded, v.input) << python;
      // Python's text is in upper case; decoding a lowered copy checks that the decoder ignores
      // case.
      std::string lower = python;
      for (char& c : lower) c = ascii_tolower(c);
      EXPECT_TRUE(strings::Base32Unescape(lower.data(), lower.size(), &decoded)) << lower;
      EXPECT_EQ(decoded, v.input) << lower;
    } else if (v.kind == "b32hex") {
      strings::Base32HexEscape(v.input, &ours);
      EXPECT_EQ(ours, python);
    } else if (v.kind == "hex") {
      EXPECT_EQ(strings::b2a_hex(v.input), python);
      EXPECT_EQ(strings::a2b_hex(python), v.input);
      std::string bytes;
      EXPECT_TRUE(strings::ByteStringFromAscii(python, &bytes));
      EXPECT_EQ(bytes, v.input);
    }
  }
}

// Both kinds are tested in the decoding direction only: the input is the encoded text and the
// output is its plain form.
TEST(CodecDifferentialTest, QuotedPrintable) {
  for (const Vector& v : Vectors()) {
    if (v.kind == "qp") {
      EXPECT_EQ(strings::QuotedPrintableUnescape(v.input), v.outputs[0]) << v.input;
    } else if (v.kind == "qenc") {
      EXPECT_EQ(strings::QEncodingUnescape(v.input), v.outputs[0]) << v.input;
    }
  }
}

TEST(CodecDifferentialTest, CsvLines) {
  for (const Vector& v : Vectors()) {
    if (v.kind != "csv") continue;
    std::vector<std::string> columns;
    SplitCSVLineWithDelimiterForStrings(v.input, ',', &columns);
    // Comparing whole vectors checks the number of columns too, including empty ones.
    EXPECT_EQ(columns, v.outputs) << v.input;
  }
}

}  // namespace
