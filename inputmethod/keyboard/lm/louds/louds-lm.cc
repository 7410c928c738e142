#include "inputmethod/keyboard/lm/louds/louds-lm.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "inputmethod/keyboard/lm/base/constants.h"
#include "mobile/base/logging.h"
#include "util/utf8/internal/unilib.h"

namespace keyboard {
namespace lm {
namespace louds {
namespace {

bool ConsumeLexicon(LoudsLexicon* lexicon, Mapper* mapper, std::string* error) {
  return lexicon->Map(mapper, error);
}
bool ConsumeLexicon(LoudsLexicon* lexicon, Reader* reader, std::string* error) {
  return lexicon->Read(reader, error);
}

// The root's children are the unigrams 0, 1, 2, ... in order (the unigram of
// id t is node t + 1), and every deeper label is one of them.
class NgramRule {
 public:
  bool Child(int32_t parent, int32_t child, uint32_t term_id) {
    return parent == 0 ? term_id == static_cast<uint32_t>(child - 1) : term_id < unigrams_;
  }
  bool EndOfChildren(int32_t node, int32_t count) {
    if (node == 0) unigrams_ = count;
    return true;
  }
  uint32_t unigrams() const { return unigrams_; }

 private:
  uint32_t unigrams_ = 0;
};

// Parameters that would make every score NaN are refused.
bool CheckParams(const LoudsLmParams& params, std::string* error) {
  std::ostringstream text;
  if (!std::isfinite(params.quantizer_max()) || params.quantizer_max() < 0.0f) {
    text << "invalid quantizer max " << params.quantizer_max();
  } else if (!std::isfinite(params.backoff_logp())) {
    text << "invalid backoff logp " << params.backoff_logp();
  } else if (!std::isfinite(params.capitalization_penalty())) {
    text << "invalid capitalization penalty " << params.capitalization_penalty();
  } else {
    return true;
  }
  *error = text.str();
  return false;
}

}  // namespace

LoudsLm::LoudsLm(const LoudsLmParams& params)
    : params_(params), quantizer_(new EqualSizeBinQuantizer(params.quantizer_max(), 8)) {}

LoudsLm::~LoudsLm() = default;

bool LoudsLm::MapFromFile(const std::string& path, int32_t offset, int32_t length) {
  if (length < 8) {
    LOG(ERROR) << "Cannot map file: length too small to contain header";
    return false;
  }
  if (offset < 0) {
    LOG(ERROR) << "Cannot map file: negative offset " << offset;
    return false;
  }
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) {
    LOG(ERROR) << "Can't open file descriptor. path = " << path;
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    LOG(ERROR) << "Cannot map file: cannot stat " << path;
    close(fd);
    return false;
  }
  if (int64_t{offset} + int64_t{length} > static_cast<int64_t>(st.st_size)) {
    LOG(ERROR) << "Cannot map file: (offset + length) greater than file size";
    close(fd);
    return false;
  }
  void* address = mmap_.MapFileRegion(fd, offset, length,
                                      static_cast<uint32_t>(sysconf(_SC_PAGESIZE)),
                                      PROT_READ, MAP_PRIVATE);
  close(fd);
  // The mapping facility has logged why.
  if (address == nullptr) return false;
  return Map(address, length);
}

bool LoudsLm::Map(const void* address, size_t length) {
  if (length < 8) {
    LOG(ERROR) << "Cannot map file: length too small to contain header";
    return false;
  }
  std::unique_ptr<Mapper> mapper;
  NewMapper(&mapper);
  OpenMapper(mapper.get(), address, length);
  return Load(mapper.get(), "Map failed: ");
}

bool LoudsLm::ReadFromFile(const std::string& path) {
  std::unique_ptr<Reader> reader;
  NewReader(&reader);
  if (!OpenReader(reader.get(), path)) return false;
  const bool ok = Read(reader.get());
  reader->Close();
  return ok;
}

bool LoudsLm::Read(Reader* reader) { return Load(reader, "Read failed: "); }

template <typename Source>
bool LoudsLm::Load(Source* source, const char* failed) {
  std::string error;
  uint32_t magic = 0;
  if (!ConsumeScalar(source, &magic) || !source->Skip(4)) {
    LOG(ERROR) << failed << "truncated model file";
    return false;
  }
  if (magic != kLoudsLmMagic) {
    LOG(ERROR) << failed << "invalid magic number " << magic;
    return false;
  }

  Vector<char> block;
  if (!ConsumeVector(source, &block)) {
    LOG(ERROR) << failed << "parameter block is truncated or malformed";
    return false;
  }
  if (!block.empty()) {
    const std::string serialized(reinterpret_cast<const char*>(block.bytes()), block.size());
    if (!params_.ParseFromString(serialized)) {
      LOG(ERROR) << "Cannot parse params string as protobuf";
      return false;
    }
  }
  if (params_.format_version() != LoudsLmParams::CURRENT_FORMAT_VERSION) {
    LOG(ERROR) << failed << "invalid format version " << static_cast<int>(params_.format_version());
    return false;
  }
  if (!CheckParams(params_, &error)) {
    LOG(ERROR) << failed << error;
    return false;
  }

  lexicon_.reset(new LoudsLexicon);
  if (!ConsumeLexicon(lexicon_.get(), source, &error)) {
    LOG(ERROR) << failed << error;
    return false;
  }

  std::unique_ptr<NgramTrie> trie(new NgramTrie);
  if (!trie->Consume(source)) {
    LOG(ERROR) << failed << "n-gram trie section is truncated or malformed";
    return false;
  }
  if (!CheckNgramTrie(*trie, &error)) {
    LOG(ERROR) << failed << error;
    return false;
  }
  ngram_trie_ = std::move(trie);

  uint32_t max_order = 0;
  if (!ConsumeScalar(source, &max_order) || !source->Skip(4)) {
    LOG(ERROR) << failed << "maximum order is missing";
    return false;
  }
  // Every model holds unigrams; larger orders would overflow the scoring.
  if (max_order == 0 || max_order > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
    LOG(ERROR) << failed << "invalid maximum order " << max_order;
    return false;
  }
  max_order_ = static_cast<int32_t>(max_order);
  quantizer_.reset(new EqualSizeBinQuantizer(params_.quantizer_max(), 8));
  return true;
}

bool LoudsLm::CheckNgramTrie(const NgramTrie& trie, std::string* error) const {
  NgramRule rule;
  bool ok = trie.IsWellFormed(&rule, /*needs_select1=*/false);
  // Every node but the root carries a value, so unigram t has terminal id t.
  if (ok && trie.has_explicit_terminals()) {
    const BitVector& terminals = trie.terminals();
    ok = !BitVectorGet(terminals, 0) &&
         terminals.num_1s() == static_cast<uint32_t>(trie.num_nodes() - 1);
  }
  if (!ok) {
    *error = "n-gram trie breaks the trie rules";
    return false;
  }
  if (rule.unigrams() < lexicon_->term_id_limit()) {
    *error = "n-gram unigrams do not cover the lexicon's term ids";
    return false;
  }
  return true;
}

}  // namespace louds
}  // namespace lm
}  // namespace keyboard
