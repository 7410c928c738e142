// Test inputs built by hand from the model file's byte layout, independently
// of the loader: serialised bit vectors, vectors and trie sections.
#ifndef INPUTMETHOD_KEYBOARD_LM_LOUDS_SERIALISED_BITS_TESTING_H_
#define INPUTMETHOD_KEYBOARD_LM_LOUDS_SERIALISED_BITS_TESTING_H_

#include <cstdint>
#include <string>
#include <vector>

namespace keyboard {
namespace lm {
namespace louds {
namespace testbits {

// A bit vector serialised by hand from the file format, independently of the
// loader: 32-bit units, 12-byte rank records, select samples every 512.
struct SerialisedBits {
  std::vector<uint32_t> units;
  uint32_t size = 0;
  uint32_t num_1s = 0;
  std::vector<uint32_t> ranks;  // three words per record
  std::vector<uint32_t> select0s;
  std::vector<uint32_t> select1s;
};

inline SerialisedBits Serialise(const std::vector<bool>& bits, bool select0 = true,
                         bool select1 = true) {
  SerialisedBits s;
  s.size = static_cast<uint32_t>(bits.size());
  s.units.assign((bits.size() + 31) / 32, 0);
  uint32_t ones = 0, zeros = 0;
  for (uint32_t i = 0; i < s.size; ++i) {
    if (bits[i]) {
      s.units[i / 32] |= 1u << (i % 32);
      if (ones % 512 == 0) s.select1s.push_back(i);
      ++ones;
    } else {
      if (zeros % 512 == 0) s.select0s.push_back(i);
      ++zeros;
    }
  }
  s.num_1s = ones;
  if (s.size > 0) {
    const uint32_t blocks = (s.size + 511) / 512;
    for (uint32_t b = 0; b <= blocks; ++b) {
      auto count = [&](uint32_t end) {
        uint32_t c = 0;
        for (uint32_t i = 0; i < end && i < s.size; ++i) c += bits[i];
        return c;
      };
      const uint32_t abs = count(b * 512);
      uint32_t rel[8];
      for (uint32_t k = 0; k < 8; ++k) rel[k] = count(b * 512 + 64 * k) - abs;
      s.ranks.push_back(abs);
      s.ranks.push_back(b == blocks ? 0 : rel[1] | rel[2] << 7 | rel[3] << 15 | rel[4] << 23);
      s.ranks.push_back(b == blocks ? 0 : rel[5] | rel[6] << 9 | rel[7] << 18);
    }
    s.select0s.push_back(s.size);
    s.select1s.push_back(s.size);
  }
  if (!select0) s.select0s.clear();
  if (!select1) s.select1s.clear();
  return s;
}

inline void Put(std::string* out, const void* data, size_t n) {
  out->append(static_cast<const char*>(data), n);
}
template <typename T>
void PutVector(std::string* out, const std::vector<T>& elements) {
  const uint64_t n = elements.size() * sizeof(T);
  Put(out, &n, 8);
  Put(out, elements.data(), n);
  out->append((8 - n % 8) % 8, '\0');
}

inline std::string Bytes(const SerialisedBits& s) {
  std::string out;
  PutVector(&out, s.units);
  Put(&out, &s.size, 4);
  Put(&out, &s.num_1s, 4);
  PutVector(&out, s.ranks);
  PutVector(&out, s.select0s);
  PutVector(&out, s.select1s);
  return out;
}

// Bits from a string of '0' and '1', other characters ignored.
inline std::vector<bool> BitsOf(const std::string& text) {
  std::vector<bool> bits;
  for (char c : text) {
    if (c == '0' || c == '1') bits.push_back(c == '1');
  }
  return bits;
}

// One trie section: louds bits, labels by node id, terminal bits, values.
template <typename Label>
std::string TrieSection(const std::string& louds, const std::vector<Label>& labels,
                        const std::string& terminals, const std::vector<unsigned char>& values,
                        bool explicit_terminals, bool louds_select0 = true,
                        bool louds_select1 = true) {
  std::string out = Bytes(Serialise(BitsOf(louds), louds_select0, louds_select1));
  PutVector(&out, labels);
  out += Bytes(Serialise(BitsOf(terminals)));
  PutVector(&out, values);
  out.push_back(explicit_terminals ? 1 : 0);
  out.append(7, '\0');
  return out;
}

}  // namespace testbits
}  // namespace louds
}  // namespace lm
}  // namespace keyboard

#endif  // INPUTMETHOD_KEYBOARD_LM_LOUDS_SERIALISED_BITS_TESTING_H_
