#include "inputmethod/keyboard/decoder/lm/dynamic/dynamic-lm.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>

#include "inputmethod/keyboard/lm/base/constants.h"
#include "inputmethod/keyboard/lm/dict-buffers/byte_array_utils.h"
#include "mobile/base/logging.h"
#include "strings/split.h"
#include "strings/strcat.h"

namespace keyboard {
namespace decoder {
namespace lm {

using ::keyboard::lm::kFirstUnreservedId;
using ::keyboard::lm::kNoneId;
using ::keyboard::lm::kUnknownId;
using ::keyboard::lm::MmappedBuffer;
using ::keyboard::lm::TrieMapLexicon;
using ::keyboard::lm::TrieMapLm;

namespace {

// Must agree with kDynamicLmMagic and kDynamicLmVersion read as two big-endian 32-bit values;
// otherwise Load would refuse what SaveToFile writes.
constexpr uint8_t kHeader[8] = {0x9B, 0xC1, 0x3A, 0xFE, 0x05, 0x2F, 0xAD, 0x3D};
constexpr float kNegativeInfinity = -std::numeric_limits<float>::infinity();

// The wrappers give each call a plain function address of the table's type. The C library's open
// is variadic, so it could not fill a slot that takes a fixed mode argument.
int SystemOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
FILE* SystemFdopen(int fd, const char* mode) { return ::fdopen(fd, mode); }
int SystemClose(int fd) { return ::close(fd); }
int SystemFflush(FILE* stream) { return ::fflush(stream); }
int SystemFsync(int fd) { return ::fsync(fd); }
int SystemFclose(FILE* stream) { return ::fclose(stream); }
int SystemRename(const char* from, const char* to) { return ::rename(from, to); }
int SystemRemove(const char* path) { return ::remove(path); }

// Filled by position, so the order must follow the fields of DynamicLmFileOps. Some neighbours
// share a signature, such as close and fsync, and swapping those would still compile.
const DynamicLmFileOps kSystemFileOps = {SystemOpen,  SystemFdopen, SystemClose,
                                         SystemFflush, SystemFsync, SystemFclose,
                                         SystemRename, SystemRemove};

// A float limit as an int32, truncated toward zero and kept in range.
int32_t TruncateToInt32(float value) {
  // Converting NaN or an out-of-range float to an integer is undefined behaviour, so these cases
  // are settled before the cast.
  if (std::isnan(value)) return 0;
  // 2^31 is exactly representable as a float while the largest int32 is not, hence the comparison
  // with >= against 2147483648. An input of 3.9 passes both limits and becomes 3.
  if (value >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// Level in the low 32 bits, key in the high 32 bits.
uint64_t NodePosition(int32_t level, uint32_t key) {
  // The level goes through uint32_t first so that a negative one is not sign-extended over the
  // key. Level 2 with key 0x61 gives 0x0000006100000002.
  return static_cast<uint64_t>(static_cast<uint32_t>(level)) | (static_cast<uint64_t>(key) << 32);
}
int32_t NodeLevel(const LexiconNode& node) {
  // Keeps the low half and restores the sign, so level -1 packed by NodePosition comes back as -1.
  return static_cast<int32_t>(static_cast<uint32_t>(node.GetNodeData()));
}
uint32_t NodeKey(const LexiconNode& node) { return static_cast<uint32_t>(node.GetNodeData() >> 32); }

// The directory a path's file lives in.
std::string DirectoryOf(const std::string& path) {
  // "a/b/x" gives "a/b", a bare "x" gives the current directory, and "/x" gives "/", where cutting
  // at the slash would leave an empty path.
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The system's text for the error of a failed call.
std::string ErrorText(int error) {
  return error == 0 ? std::string("no system error given") : std::string(strerror(error));
}

// What a file of this mode is, for a refusal.
const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "a file of unknown type";
}

// Opens the model file for reading. Only a regular file, or a link to one,
// is opened: opening a FIFO may block and opening a device may act. -1 with
// check->outcome set, after one ERROR line unless nothing is at the path;
// otherwise the descriptor, with *status its file's.
int OpenModelFile(const std::string& path, DynamicLmFileCheck* check, struct stat* status) {
  const auto refuse = [&path, check](DynamicLmFileCheck::Outcome outcome,
                                     const std::string& reason) {
    LOG(ERROR) << "Cannot load dynamic lm from " << path << ", " << reason;
    check->outcome = outcome;
    return -1;
  };
  const auto kind = [](const char* prefix, mode_t mode) {
    return StrCat("it is ", prefix, KindOf(mode), ", not a regular file");
  };
  const char* const name = path.c_str();
  struct stat link;
  if (lstat(name, &link) != 0) {
    const int error = errno;
    if (error != ENOENT && error != ENOTDIR) {
      return refuse(DynamicLmFileCheck::kUnreadable,
                    StrCat("cannot read its status: ", ErrorText(error)));
    }
    check->outcome = DynamicLmFileCheck::kMissing;
    return -1;
  }
  const bool is_link = S_ISLNK(link.st_mode);
  struct stat target = link;
  if (is_link && stat(name, &target) != 0) {
    const int error = errno;
    if (error == ENOENT) {
      return refuse(DynamicLmFileCheck::kNotRegularFile, "it is a dangling symbolic link");
    }
    return refuse(DynamicLmFileCheck::kUnreadable,
                  StrCat("cannot follow its symbolic link: ", ErrorText(error)));
  }
  if (!S_ISREG(target.st_mode)) {
    return refuse(DynamicLmFileCheck::kNotRegularFile,
                  kind(is_link ? "a symbolic link to " : "", target.st_mode));
  }
  // Should the path change meanwhile, the open still neither blocks nor
  // follows a link that was not there, and fstat tells what was opened.
  const int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | (is_link ? 0 : O_NOFOLLOW));
  if (fd < 0) {
    const int error = errno;
    return refuse(DynamicLmFileCheck::kUnreadable, StrCat("cannot open it: ", ErrorText(error)));
  }
  const bool examined = fstat(fd, status) == 0;
  const int error = errno;
  if (!examined || !S_ISREG(status->st_mode)) {
    close(fd);
    if (!examined) {
      return refuse(DynamicLmFileCheck::kUnreadable,
                    StrCat("cannot read its status: ", ErrorText(error)));
    }
    return refuse(DynamicLmFileCheck::kNotRegularFile, kind("", status->st_mode));
  }
  check->device = status->st_dev;
  check->inode = status->st_ino;
  return fd;
}

}  // namespace

// The table has static storage, so the pointer a model keeps to it stays valid for the model's
// whole life.
const DynamicLmFileOps& DynamicLmFileOps::System() { return kSystemFileOps; }

DynamicLexicon::DynamicLexicon(std::unique_ptr<TrieMapLexicon> lexicon, float prefix_logp)
    : lexicon_(std::move(lexicon)), prefix_logp_(prefix_logp) {}

DynamicLexicon::~DynamicLexicon() = default;

LexiconNode DynamicLexicon::Root() const {
  LexiconNode root;
  // The root stands before the first letter, so its label is -1, which is no code point.
  root.label = -1;
  root.position = NodePosition(::keyboard::lm::TrieMap::kRootLevel, TrieMapLexicon::kRootKey);
  return root;
}

std::string DynamicLexicon::GetTermString(const LexiconNode& node) const {
  return lexicon_->GetNodeString(NodeLevel(node), NodeKey(node));
}

void DynamicLexicon::GetChildren(const LexiconNode& node,
                                 std::vector<LexiconNode>* children) const {
  // Children are appended; entries already in the vector stay. Each child's key serves as both
  // label and position, which lets a later call resume from that node without other state.
  lexicon_->VisitChildren(NodeLevel(node), NodeKey(node),
                          [children](const TrieMapLexicon::Node& child) {
                            LexiconNode out;
                            out.label = static_cast<int32_t>(child.key);
                            out.position = NodePosition(child.level, child.key);
                            children->push_back(out);
                          });
}

bool DynamicLexicon::GetTermLogProb(const LexiconNode& node, float* log_prob) const {
  // On false, log_prob is left unwritten.
  if (!IsTerminal(node)) return false;
  *log_prob = prefix_logp_;
  return true;
}

bool DynamicLexicon::GetPrefixLogProb(const LexiconNode&, float* log_prob) const {
  *log_prob = prefix_logp_;
  return true;
}

bool DynamicLexicon::IsTerminal(const LexiconNode& node) const {
  const int32_t level = NodeLevel(node);
  // A negative level is answered here, before the trie is asked to look anything up.
  if (level < 0) return false;
  const ::keyboard::lm::TrieMap::Result found = lexicon_->trie().LookUp(NodeKey(node), level);
  // An entry may exist without being a word: the lookup has to succeed and the value found has to
  // be a real term id, not kUnknownId.
  return found.mIsValid && found.mLowValue != kUnknownId;
}

DynamicLm::DynamicLm(int32_t max_ngram_order, float prefix_logp, float max_vocabulary_size)
    : dynamic_lexicon_(new DynamicLexicon(std::unique_ptr<TrieMapLexicon>(new TrieMapLexicon()),
                                          prefix_logp)),
      trie_map_lm_(new TrieMapLm()),
      max_ngram_order_(max_ngram_order),
      max_vocabulary_size_(TruncateToInt32(max_vocabulary_size)),
      file_ops_(&DynamicLmFileOps::System()) {
  // Other methods rely on an order of at least 1: GetNgramCount casts order - 1 to an unsigned
  // size, and SetNgramCount needs to visit at least the term itself.
  if (max_ngram_order_ < 1) {
    LOG(ERROR) << "Unsupported max_ngram_order " << max_ngram_order << ", using 1";
    max_ngram_order_ = 1;
  }
}

// The mapping goes first, then the n-gram store, then the lexicon; the
// stores free only their own memory.
DynamicLm::~DynamicLm() = default;

LanguageModelScorerInterface* DynamicLm::NewScorerOrNull(const StringPiece& context,
                                                         const StringPiece&) {
  // The context is resolved to ids now. A context word learned after this call stays unknown to
  // this scorer.
  return new DynamicLmScorer(this, ContextIds(context));
}

bool DynamicLm::IsInVocabulary(const StringPiece& term) {
  return lexicon()->GetTermId(term) > kNoneId;
}

std::vector<uint32_t> DynamicLm::ContextIds(StringPiece context) const {
  std::vector<uint32_t> ids;
  // Unknown words keep their place as kUnknownId instead of being dropped. Dropping them would
  // make words on either side look adjacent and join them into an n-gram that was never typed.
  for (const StringPiece word : SplitToStringPieces(context, strings::delimiter::Literal(" "))) {
    ids.push_back(lexicon()->GetTermId(word));
  }
  return ids;
}

// Walks backwards from the newest word, through the terms first and then the context, and reverses
// at the end. With context ids 5 7, terms of ids 8 9 and n = 3, it collects 9, 8, 7 and returns 7
// 8 9. If the term with id 8 were unknown, the result would be just 9.
std::vector<uint32_t> DynamicLm::GetPrecedingTermIds(const std::vector<uint32_t>& context_ids,
                                                     const std::vector<StringPiece>& terms,
                                                     int32_t n) const {
  std::vector<uint32_t> ids;
  if (n <= 0) return ids;
  const size_t limit = static_cast<size_t>(n);
  bool cut = false;
  for (size_t i = terms.size(); i-- > 0 && ids.size() < limit;) {
    const uint32_t id = lexicon()->GetTermId(terms[i]);
    if (id == kUnknownId) {
      // Also keeps the context loop below from running, since context before an unknown term is
      // not adjacent to what was collected.
      cut = true;
      break;
    }
    ids.push_back(id);
  }
  for (size_t i = context_ids.size(); !cut && i-- > 0 && ids.size() < limit;) {
    if (context_ids[i] == kUnknownId) break;
    ids.push_back(context_ids[i]);
  }
  std::reverse(ids.begin(), ids.end());
  return ids;
}

void DynamicLm::RemoveWord(uint32_t id) {
  const std::string* word = lexicon()->FindTermString(id);
  if (word != nullptr) {
    // The pointer leads to the lexicon's own string, so the text is copied before the lexicon is
    // told to drop it.
    const std::string text = *word;
    lexicon()->RemoveTerm(text);
  }
  // Runs even when the id has no word, so leftover n-grams under such an id are cleared as well.
  trie_map_lm_->Prune({id});
}

void DynamicLm::MakeRoom() {
  lexicon()->MakeRoom();
  trie_map_lm_->MakeRoom();
}

void DynamicLm::ReportIfFull() {
  // The flag limits the log to one line however many words fail to fit; a successful Load clears
  // it.
  if (reported_full_ || !(lexicon()->out_of_space() || trie_map_lm_->out_of_space())) return;
  reported_full_ = true;
  LOG(ERROR) << "Dynamic LM storage is full: words and n-grams that do not fit are not stored";
}

int32_t DynamicLm::AddOrIncrementTerm(StringPiece term, StringPiece context, int32_t delta,
                                      int32_t timestamp) {
  // Only new words are refused at the limit. Words already held go on being counted, and a
  // negative delta can still lower them.
  if (vocabulary_size() >= max_vocabulary_size_ && lexicon()->GetTermId(term) == kUnknownId) {
    return 0;
  }
  MakeRoom();
  // Taken before AddTerm, so that the comparison below can tell a word added by this call from one
  // that was already there.
  const int32_t vocabulary = vocabulary_size();
  const uint32_t id = lexicon()->AddTerm(term, 0);
  if (id <= kNoneId) {
    ReportIfFull();
    return 0;
  }
  // Context words are looked up but not added. With order 3 at most two preceding ids are used;
  // with order 1 there are none and only the unigram is counted.
  const std::vector<uint32_t> preceding =
      GetPrecedingTermIds(ContextIds(context), {}, max_ngram_order_ - 1);
  const int64_t count = trie_map_lm_->IncrementCount(id, preceding, delta, timestamp);
  // A word without a unigram leaves the vocabulary with all its n-grams,
  // so that a later word given its id inherits nothing. A word added just
  // now has none: ids come back free of n-grams, and no unigram means the
  // increment stored nothing with it.
  if (count == 0) {
    if (vocabulary_size() > vocabulary) {
      lexicon()->RemoveTerm(term);
    } else {
      RemoveWord(id);
    }
  }
  ReportIfFull();
  return static_cast<int32_t>(count);
}

void DynamicLm::SetNgramCount(StringPiece term, StringPiece context, int32_t count,
                              int32_t timestamp) {
  MakeRoom();
  std::vector<StringPiece> words = SplitToStringPieces(context, strings::delimiter::Literal(" "));
  words.push_back(term);
  // Only the last n words take part. With order 3, context "a b c" and term "d", the loop visits
  // d, c, b, and the reversal gives the ids of "b c d". Unlike AddOrIncrementTerm, context words
  // the lexicon lacks are added here.
  const size_t n = std::min(words.size(), static_cast<size_t>(max_ngram_order_));
  std::vector<uint32_t> ids;
  std::vector<uint32_t> added;
  for (size_t i = words.size(); i-- > words.size() - n;) {
    // Must be asked before AddTerm, after which the word would look known. The answer decides
    // which words are taken out again if the n-gram cannot be stored.
    const bool known = lexicon()->GetTermId(words[i]) != kUnknownId;
    const uint32_t id = lexicon()->AddTerm(words[i], 0);
    if (id <= kNoneId) {
      ReportIfFull();
      return;
    }
    if (!known) added.push_back(id);
    ids.push_back(id);
  }
  std::reverse(ids.begin(), ids.end());
  // SetCount's result is not used here; a change in this counter is what shows that the n-gram
  // could not be stored.
  const int64_t failures = trie_map_lm_->growth_failures();
  trie_map_lm_->SetCount(ids, std::max(count, 0), timestamp);
  if (trie_map_lm_->growth_failures() != failures) {
    // Words that came with this n-gram go with it when it could not be stored.
    for (const uint32_t id : added) RemoveWord(id);
  } else if (count <= 0 && trie_map_lm_->GetCount({ids.back()}) == 0) {
    RemoveWord(ids.back());
  }
  ReportIfFull();
}

int32_t DynamicLm::GetNgramCount(StringPiece term, StringPiece context) {
  const uint32_t id = lexicon()->GetTermId(term);
  if (id <= kNoneId) return 0;
  std::vector<uint32_t> ids = ContextIds(context);
  // Only the last order - 1 context words form a stored n-gram.
  const size_t keep = static_cast<size_t>(max_ngram_order_ - 1);
  // With order 3 and context "a b c", "a" is dropped and the count of "b c" plus the term is read.
  // With order 1 the whole context goes.
  if (ids.size() > keep) ids.erase(ids.begin(), ids.end() - keep);
  ids.push_back(id);
  return static_cast<int32_t>(trie_map_lm_->GetCount(ids));
}

int32_t DynamicLm::PruneIfNeeded(int32_t target) {
  if (vocabulary_size() < target) return 0;
  std::vector<std::pair<uint32_t, int64_t>> unigrams;
  trie_map_lm_->ListUnigrams(&unigrams);
  // Only words are candidates: ids such as "<S>" learned as context stay.
  std::vector<std::pair<int64_t, uint32_t>> candidates;
  for (const auto& unigram : unigrams) {
    if (lexicon()->FindTermString(unigram.first) != nullptr) {
      candidates.emplace_back(unigram.second, unigram.first);
    }
  }
  // The surplus is measured on words that have a unigram, which can be fewer than the vocabulary
  // size tested above, so there may still be nothing to remove.
  const int64_t excess = static_cast<int64_t>(candidates.size()) - target;
  if (excess <= 0) return 0;
  // Pairs sort by count and then by id, so among equal counts the lower id goes first. With target
  // 2 and counts 5, 1, 1 for ids 10, 11, 12, the excess is 1 and id 11 is removed.
  std::sort(candidates.begin(), candidates.end());
  std::vector<uint32_t> removed;
  for (int64_t i = 0; i < excess; ++i) {
    const uint32_t id = candidates[static_cast<size_t>(i)].second;
    const std::string word = *lexicon()->FindTermString(id);
    // An id is pruned and counted only if the lexicon confirms that it removed that very id.
    if (lexicon()->RemoveTerm(word) == id) removed.push_back(id);
  }
  // One pass over the n-gram store for the whole batch, instead of one per word as RemoveWord
  // would need.
  trie_map_lm_->Prune(removed);
  return static_cast<int32_t>(removed.size());
}

std::string DynamicLm::GetNextTerm(StringPiece cursor, int32_t min_timestamp) {
  // A cursor the lexicon does not hold yields kUnknownId, and the walk then starts from that id.
  int32_t id = static_cast<int32_t>(lexicon()->GetTermId(cursor));
  // Unigrams without a word (such as "<S>") are passed over, not an end.
  for (;;) {
    // Each round continues from the id just returned, so an id without a word is stepped over and
    // the loop moves on until a word or a negative id ends it.
    id = trie_map_lm_->NextTermId(id, min_timestamp);
    if (id < 0) return std::string();
    const std::string* word = lexicon()->FindTermString(static_cast<uint32_t>(id));
    if (word != nullptr) return *word;
  }
}

void DynamicLm::GetNgrams(StringPiece word, int32_t min_timestamp,
                          std::vector<DynamicLmEntry>* out) {
  std::vector<TrieMapLm::NgramRecord> records;
  trie_map_lm_->GetNgramsStartingWith(lexicon()->GetTermId(word), min_timestamp, &records);
  for (const TrieMapLm::NgramRecord& record : records) {
    DynamicLmEntry entry;
    for (size_t i = 0; i < record.ids.size(); ++i) {
      if (i > 0) entry.term += ' ';
      entry.term += lexicon()->GetTermString(record.ids[i]);
    }
    entry.count = record.count;
    entry.timestamp = record.timestamp;
    out->push_back(std::move(entry));
  }
}

bool DynamicLm::SaveToFile(const std::string& path) {
  int error = 0;
  return WriteModelFile(path, &error);
}

bool DynamicLm::WriteModelFile(const std::string& path, int* error) {
  // Every failure below is told with the error of its own call; one that
  // sets none is not told a stale one.
  errno = 0;
  const int fd = file_ops_->open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) {
    *error = errno;
    LOG(ERROR) << "Cannot open fd for " << path << ": " << ErrorText(*error);
    return false;
  }
  // A file left over at the name keeps its mode through O_TRUNC; what the
  // user typed must not become readable by others.
  errno = 0;
  if (fchmod(fd, 0600) != 0) {
    *error = errno;
    LOG(ERROR) << "Cannot make " << path << " private: " << ErrorText(*error);
    file_ops_->close(fd);
    return false;
  }
  errno = 0;
  FILE* stream = file_ops_->fdopen(fd, "wb");
  if (stream == nullptr) {
    *error = errno;
    LOG(ERROR) << "Cannot fdopen " << path << ": " << ErrorText(*error);
    file_ops_->close(fd);
    return false;
  }
  // A stream may take a write it could not pass on; its error flag tells.
  const char* failure = nullptr;
  errno = 0;
  if (fwrite(kHeader, 1, sizeof(kHeader), stream) != sizeof(kHeader) || ferror(stream)) {
    failure = "Cannot write header to ";
  } else if (!lexicon()->WriteToFile(stream) || ferror(stream)) {
    failure = "Cannot save lexicon to ";
  } else if (!trie_map_lm_->WriteToFile(stream) || ferror(stream)) {
    failure = "Cannot save LM to ";
  } else if (file_ops_->fflush(stream) != 0 || ferror(stream)) {
    // Buffered bytes that never reached the file, like a failing close:
    // the caller's line tells.
    failure = "";
  } else if (file_ops_->fsync(fd) != 0) {
    failure = "Cannot sync ";
  }
  *error = errno;
  if (failure != nullptr && *failure != '\0') {
    LOG(ERROR) << failure << path << ": " << ErrorText(*error);
  }
  errno = 0;
  // Closes the descriptor too.
  if (file_ops_->fclose(stream) != 0 && failure == nullptr) {
    *error = errno;
    failure = "";
  }
  return failure == nullptr;
}

bool DynamicLm::Save(const std::string& path) {
  // A model without a name lives in memory only; "" + ".tmp" would name a
  // file in the working folder.
  if (path.empty()) {
    LOG(ERROR) << "Cannot save DynamicLm: it has no file name";
    return false;
  }
  const std::string tmp = StrCat(path, ".tmp");
  int error = 0;
  if (!WriteModelFile(tmp, &error)) {
    LOG(ERROR) << "Cannot write DynamicLm to " << tmp << ": " << ErrorText(error);
    file_ops_->remove(tmp.c_str());
    return false;
  }
  errno = 0;
  if (file_ops_->rename(tmp.c_str(), path.c_str()) != 0) {
    error = errno;
    LOG(ERROR) << "Cannot rename " << tmp << " to " << path << ": " << ErrorText(error);
    file_ops_->remove(tmp.c_str());
    return false;
  }
  // The rename itself is durable only once the directory is.
  const std::string directory = DirectoryOf(path);
  errno = 0;
  const int fd = file_ops_->open(directory.c_str(), O_RDONLY | O_DIRECTORY, 0);
  const bool synced = fd >= 0 && file_ops_->fsync(fd) == 0;
  error = errno;
  if (fd >= 0) file_ops_->close(fd);
  if (!synced) {
    LOG(ERROR) << "Cannot sync directory " << directory << " of " << path << ": "
               << ErrorText(error);
    return false;
  }
  return true;
}

bool DynamicLm::Load(const std::string& path, DynamicLmFileCheck* check) {
  DynamicLmFileCheck unused;
  if (check == nullptr) check = &unused;
  *check = DynamicLmFileCheck();
  if (file_buffer_ != nullptr) {
    LOG(ERROR) << "Cannot load dynamic lm from " << path << ", the model already holds a file";
    return false;
  }
  struct stat status;
  const int fd = OpenModelFile(path, check, &status);
  if (fd < 0) return false;
  // From here on the file was read: a refusal means it is damaged, unless
  // the mapping itself fails.
  check->outcome = DynamicLmFileCheck::kDamaged;
  const int64_t size = static_cast<int64_t>(status.st_size);
  if (size > std::numeric_limits<int32_t>::max()) {
    LOG(ERROR) << "Cannot load dynamic lm from " << path << ", its size " << size
               << " is 2 GiB or more";
    close(fd);
    return false;
  }
  if (size < 9) {
    LOG(ERROR) << "Cannot read DynamicLm, buffer too small.";
    close(fd);
    return false;
  }
  // Declared first, so the stores over its bytes go before it on failure.
  std::unique_ptr<MmappedBuffer> buffer = MmappedBuffer::MapDescriptor(
      fd, size, 0, static_cast<int32_t>(size), /*updatable=*/true);
  if (buffer == nullptr) {
    const int error = errno;
    LOG(ERROR) << "Cannot load dynamic lm from " << path << ", cannot map it: "
               << ErrorText(error);
    check->outcome = DynamicLmFileCheck::kUnreadable;
    return false;
  }
  uint8_t* const bytes = buffer->data();
  const uint32_t magic = ::keyboard::lm::ReadUintBigEndian(bytes, 4, 0);
  if (magic != kDynamicLmMagic) {
    LOG(ERROR) << "Cannot load dynamic lm from " << path << ", invalid magic number: " << magic;
    return false;
  }
  const uint32_t version = ::keyboard::lm::ReadUintBigEndian(bytes, 4, 4);
  if (version != kDynamicLmVersion) {
    LOG(ERROR) << "Cannot load dynamic lm from " << path
               << ", unsupported version code: " << version;
    return false;
  }
  int64_t position = 8;
  std::unique_ptr<TrieMapLexicon> lexicon = TrieMapLexicon::Read(bytes, size, &position);
  if (lexicon == nullptr) return false;
  std::unique_ptr<TrieMapLm> lm = TrieMapLm::Read(bytes, size, &position);
  if (lm == nullptr) return false;
  // The n-gram store may name only sentence marks and the lexicon's words.
  // Ids are dense (the lexicon checked them against its size), so a bit
  // per id answers faster than the word map.
  std::vector<bool> is_word;
  for (const auto& word : lexicon->id_to_term()) {
    if (word.first >= is_word.size()) is_word.resize(word.first + 1);
    is_word[word.first] = true;
  }
  bool reserved = false;
  std::vector<uint32_t> orphans;
  lm->VisitKeys([&](uint32_t id) {
    if (id == kUnknownId || id == kNoneId) {
      reserved = true;
    } else if (id >= kFirstUnreservedId && (id >= is_word.size() || !is_word[id])) {
      orphans.push_back(id);
    }
  });
  if (reserved) {
    LOG(ERROR) << "Cannot load dynamic lm from " << path
               << ", its n-grams hold the term id of <UNK> or <NONE>";
    return false;
  }
  // N-grams of words that were removed would pass to the next word given the id.
  std::sort(orphans.begin(), orphans.end());
  orphans.erase(std::unique(orphans.begin(), orphans.end()), orphans.end());
  if (!orphans.empty()) {
    lm->Prune(orphans);
    LOG(WARNING) << "Dropped the n-grams of " << orphans.size()
                 << " term ids without a word from " << path;
  }
  file_buffer_ = std::move(buffer);
  dynamic_lexicon_.reset(new DynamicLexicon(std::move(lexicon), dynamic_lexicon_->prefix_logp()));
  trie_map_lm_ = std::move(lm);
  reported_full_ = false;
  check->outcome = DynamicLmFileCheck::kLoaded;
  return true;
}

// No auxiliary score exists for any index, so each gets probability zero in log form.
float DynamicLmScorer::AuxiliaryLogProb(int32_t) { return kNegativeInfinity; }

float DynamicLmScorer::Score(const std::vector<StringPiece>& words) {
  const int32_t order = lm_->max_ngram_order();
  const std::vector<uint32_t> ids = lm_->GetPrecedingTermIds(context_ids_, words, order);
  // Empty when the newest word is unknown, or when there are no words at all; neither can be
  // scored.
  if (ids.empty()) return kNegativeInfinity;
  const int64_t available = static_cast<int64_t>(context_ids_.size() + words.size());
  // Counts the words lost to an unknown one, not those that a short input never had. With order 3,
  // two context words and one query word, 3 are available; if the middle one is unknown, one id
  // remains and two back-off steps are added. With only two words available, both known, nothing
  // is added.
  const int64_t missing = std::min<int64_t>(order, available) - static_cast<int64_t>(ids.size());
  TrieMapLm* store = lm_->trie_map_lm();
  return store->GetLogProb(ids) + static_cast<float>(missing) * store->backoff_logp();
}

void DynamicLmScorer::Predict(const std::vector<StringPiece>& words, int32_t,
                              std::vector<std::pair<std::string, float>>* predictions) {
  // One less than the model's order, because the predicted word takes the last place. A model of
  // order 1 thus has no history to extend and predicts nothing.
  const int32_t order = lm_->max_ngram_order() - 1;
  const std::vector<uint32_t> ids = lm_->GetPrecedingTermIds(context_ids_, words, order);
  if (ids.empty()) return;
  TrieMapLm* store = lm_->trie_map_lm();
  std::map<uint32_t, float> next;
  store->PredictNextTerms(ids, &next);
  const int64_t available = static_cast<int64_t>(context_ids_.size() + words.size());
  const int64_t missing = std::min<int64_t>(order, available) - static_cast<int64_t>(ids.size());
  // The same for every candidate, so it leaves their ranking alone and only makes the values
  // comparable with those from a longer known history.
  const float penalty = static_cast<float>(missing) * store->backoff_logp();
  const TrieMapLexicon* lexicon = lm_->dynamic_lexicon()->trie_map_lexicon();
  // The map is ordered by id, and that order carries over to the output; the results are not
  // sorted by probability.
  for (const auto& candidate : next) {
    // Only user words: never a reserved term, nor an id without a word.
    const std::string* word = lexicon->FindTermString(candidate.first);
    if (word == nullptr || ::keyboard::lm::IsReservedTerm(*word)) continue;
    predictions->emplace_back(*word, candidate.second + penalty);
  }
}

}  // namespace lm
}  // namespace decoder
}  // namespace keyboard
