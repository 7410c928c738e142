/*
 * Decodes touches and literals into words over a changing set of static and dynamic language
 * models, shared by several threads. Input becomes TouchData, Decode finds the calling thread's
 * session, and DecodeWithSession prepares the context, runs the session and filters bad words. A
 * change to the layout or the set of models ends in RecreateDecoder, which also renews the
 * sessions, because decoder and sessions hold raw pointers to the models. A model may therefore be
 * deleted only after a rebuild without it. dynamic_lm_mutex_ guards the ownership of dynamic
 * models, mutex_ guards what a decode reads, and where both are needed dynamic_lm_mutex_ comes
 * first.
 */
#include "inputmethod/keyboard/decoder/android/android-decoder.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <functional>
#include <limits>
#include <utility>

#include "inputmethod/keyboard/decoder/internal/case-variants.h"
#include "inputmethod/keyboard/decoder/internal/decoder.h"
#include "inputmethod/keyboard/decoder/lm/louds-adapters.h"
#include "inputmethod/keyboard/lm/base/constants.h"
#include "inputmethod/keyboard/lm/triemap/triemap-lexicon.h"
#include "inputmethod/keyboard/lm/triemap/triemap-lm.h"
#include "mobile/base/input_limits.h"
#include "mobile/base/logging.h"
#include "strings/split.h"
#include "strings/stringpiece.h"
#include "util/utf8/internal/unilib.h"

namespace keyboard {
namespace decoder {
namespace android {

using ::keyboard::decoder::lm::DynamicLm;
using ::keyboard::decoder::lm::InterpolatedLm;
using ::keyboard::lm::DynamicLmProperties;
using ::keyboard::lm::LoudsLmParams;
using ::keyboard::lm::louds::LoudsLm;

namespace {

// The literal's code points, or false when it has more than the bound; one
// of too many bytes to be within it is not converted.
bool LiteralCodepointsWithinBounds(const std::string& literal, std::vector<int32_t>* codepoints) {
  // The byte count is tested before the size is narrowed to int and before any conversion work. On
  // failure the output is left empty, so DecodeTouch can ignore the result and simply find no code
  // points.
  codepoints->clear();
  if (static_cast<uint64_t>(literal.size()) > input_limits::kMaxLiteralBytes) return false;
  Utf8ToCodepoints(literal.data(), static_cast<int>(literal.size()), codepoints);
  if (static_cast<uint64_t>(codepoints->size()) <= input_limits::kMaxLiteralCodepoints) {
    return true;
  }
  codepoints->clear();
  return false;
}

// A term past the bound is no word a user typed; it is not learned.
bool TermWithinBounds(const std::string& term) {
  // The bound counts bytes, not characters, and a term of exactly kMaxWordBytes still passes.
  if (static_cast<uint64_t>(term.size()) <= input_limits::kMaxWordBytes) return true;
  LOG(ERROR) << "Term of " << term.size() << " bytes refused: longer than "
             << input_limits::kMaxWordBytes;
  return false;
}

// How far below the first result's total an offered bad word's total is set
// (2^-23, before float rounding, which may make the two equal).
constexpr float kOfferedBelowFirst = -1.1920929e-07f;

// A path the file calls would cut short at its NUL byte names another file.
// An empty one names none: its model lives in memory only.
bool IsUsablePath(const std::string& path) { return path.find('\0') == std::string::npos; }

// lstat looks at the name itself, so even a link whose target is gone counts as taken.
// SetAsideDamagedFile depends on that: rename would replace the link.
bool PathExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace

// Fields not set here keep their message defaults. The caller gets its own copy, to adjust before
// it constructs the decoder.
AndroidDecoderParams AndroidDecoder::DefaultServiceParams() {
  AndroidDecoderParams params;
  DecoderParams* decoder_params = params.mutable_decoder_params();
  decoder_params->set_beam_size(150);
  decoder_params->set_max_results(20);
  decoder_params->mutable_tap_spatial_params()->set_completion_penalty(-4.0f);
  decoder_params->mutable_gesture_spatial_params()->set_allow_multiple_words(false);
  return params;
}

// The first rebuild runs with no models and no sessions, so decoder_ and interpolated_lm_ are set
// before the first call and later methods can use them straight away.
AndroidDecoder::AndroidDecoder(std::unique_ptr<DecoderFactoryInterface> decoder_factory,
                               const AndroidDecoderParams& params)
    : decoder_factory_(CHECK_NOTNULL(std::move(decoder_factory))),
      params_(params),
      badword_filter_(new BadwordFilter()) {
  // No other thread can reach the object yet.
  RecreateDecoder();
}

AndroidDecoder::AndroidDecoder(const AndroidDecoderParams& params)
    : AndroidDecoder(std::make_unique<DecoderFactory>(), params) {}

AndroidDecoder::~AndroidDecoder() = default;

// Builds a decoder over the current models. Callers other than the constructor hold mutex_. The
// lexicons and models are passed as raw pointers, so a model taken out of the maps must stay alive
// until this has returned.
void AndroidDecoder::RecreateDecoder() {
  std::vector<const LexiconInterface*> lexicons;
  lexicons.reserve(static_lexicons_.size() + active_dynamic_lms_.size());
  for (const auto& entry : static_lexicons_) lexicons.push_back(entry.second);
  for (const auto& entry : active_dynamic_lms_) {
    lexicons.push_back(entry.second->dynamic_lexicon());
  }

  InterpolatedLm::WeightedModels weighted;
  weighted.reserve(static_lms_.size() + active_dynamic_lms_.size());
  for (const auto& entry : static_lms_) {
    weighted.emplace_back(entry.second.get(), params_.static_lm_weight());
  }
  for (const auto& entry : active_dynamic_lms_) {
    float weight = params_.dynamic_lm_weight();
    for (const DynamicLmProperties& properties : louds_lm_params_.dynamic_lm_properties()) {
      // The first entry whose substring occurs in the file name decides, so the order of the
      // entries matters: for "user.dlm", an entry "user" ahead of an entry "dlm" wins. Without a
      // match the weight from params_ stays. The entries come from the static model installed
      // last.
      if (StringPiece(entry.first).contains(properties.name_substring())) {
        weight = properties.weight();
        break;
      }
    }
    weighted.emplace_back(entry.second, weight);
  }
  auto interpolated_lm = std::make_unique<InterpolatedLm>(std::move(weighted));

  DecoderParams decoder_params = params_.decoder_params();
  if (louds_lm_params_.has_decoder_params()) {
    // Single fields set by the static model win and the others stay: a service beam size of 150
    // with a model value of 80 gives 80, while a maximum of 20 results that the model leaves unset
    // remains 20.
    decoder_params.MergeFrom(louds_lm_params_.decoder_params());
  }
  std::unique_ptr<DecoderInterface> decoder = decoder_factory_->CreateDecoder(
      decoder_params, lexicons, {interpolated_lm.get()});
  CHECK(decoder != nullptr);

  // The old sessions go first, then the decoder that made them, then the
  // model their scorers were bound to: nothing outlives what it points to.
  std::unique_ptr<InterpolatedLm> old_lm = std::move(interpolated_lm_);
  // Locals are destroyed in reverse order of declaration, so old_decoder goes before old_lm, and
  // RecreateSessions has replaced the old sessions by then. Swapping these two declarations would
  // delete the model while the decoder still points to it.
  std::unique_ptr<DecoderInterface> old_decoder = std::move(decoder_);
  interpolated_lm_ = std::move(interpolated_lm);
  decoder_ = std::move(decoder);
  RecreateSessions();
}

// Gives each known thread a new session from the current decoder and layout. Session pointers
// obtained earlier are dead afterwards, which is why they must not be kept once mutex_ is
// released. It is enough on its own when the words of a model change but the set of models does
// not.
void AndroidDecoder::RecreateSessions() {
  for (auto& entry : sessions_) {
    std::unique_ptr<DecoderSessionInterface> old_session = std::move(entry.second);
    entry.second.reset(decoder_->CreateSession(keyboard_layout_));
  }
}

void AndroidDecoder::SetKeyboardLayout(const KeyboardLayout& layout) {
  MutexLock lock(&mutex_);
  // Sessions are created with the layout, so a new one reaches them only through the rebuild. An
  // empty layout is accepted here; decodes then log an error and return 0 until another is set.
  keyboard_layout_.CopyFrom(layout);
  RecreateDecoder();
}

// Needs mutex_ held. The displaced model is handed back instead of deleted because the current
// decoder still points to it: the caller rebuilds first and lets it go afterwards. The result is
// null when the name was new or no model was given.
std::unique_ptr<LanguageModelInterface> AndroidDecoder::StoreStaticLm(
    const std::string& lm_name, const LexiconInterface* lexicon,
    std::unique_ptr<LanguageModelInterface> lm) {
  std::unique_ptr<LanguageModelInterface> replaced;
  if (lexicon != nullptr) static_lexicons_[lm_name] = lexicon;
  if (lm != nullptr) {
    std::unique_ptr<LanguageModelInterface>& slot = static_lms_[lm_name];
    replaced = std::move(slot);
    slot = std::move(lm);
  }
  return replaced;
}

void AndroidDecoder::AddStaticLm(const std::string& lm_name, const LexiconInterface* lexicon,
                                 std::unique_ptr<LanguageModelInterface> lm) {
  // Declared ahead of the lock so that it is destroyed after the unlock: deleting a large model
  // then holds up no decode.
  std::unique_ptr<LanguageModelInterface> replaced;
  MutexLock lock(&mutex_);
  replaced = StoreStaticLm(lm_name, lexicon, std::move(lm));
  RecreateDecoder();
}

// Last step of both loaders. Bad words add to those already in the filter, but the parameters
// replace the earlier ones whole: the model installed last, under whatever name, sets the dynamic
// weights, the decoder overrides and the case variant margin.
void InstallStaticLm(AndroidDecoder* decoder, const std::string& lm_name,
                     std::unique_ptr<LoudsLm> lm) {
  // Everything that needs no lock is done before it is taken.
  std::vector<std::string> badwords;
  badwords.reserve(lm->params().badwords_size());
  for (const std::string& badword : lm->params().badwords()) {
    badwords.push_back(ToLowerUtf8(badword));
  }
  // Copied here because lm is null once the adapter has taken it on the next line.
  LoudsLmParams params = lm->params();
  auto adapter = std::make_unique<lm::LoudsLmAdapter>(std::move(lm));
  // Fetched in a statement of its own: within the StoreStaticLm call, adapter could already have
  // been moved from when its lexicon was asked for. Moving the pointer leaves the adapter where it
  // is, so the lexicon stays valid.
  const LexiconInterface* lexicon = adapter->lexicon();
  // Deleted (and its file unmapped) after the lock, once nothing points to
  // it.
  std::unique_ptr<LanguageModelInterface> replaced;
  MutexLock lock(&decoder->mutex_);
  decoder->badword_filter_->AddLowerCasedBadwords(std::move(badwords));
  // The swap leaves the former parameters in the local, which was declared before the lock and so
  // is freed after it.
  decoder->louds_lm_params_.Swap(&params);
  replaced = decoder->StoreStaticLm(lm_name, lexicon, std::move(adapter));
  decoder->RecreateDecoder();
}

namespace {

constexpr char kLoadFailed[] = "Failed to load static language model from ";

std::unique_ptr<LoudsLm> NewLoudsLm() {
  return std::make_unique<LoudsLm>(LoudsLmParams::default_instance());
}

}  // namespace

// The file is opened and checked without a lock. On failure the decoder is untouched, and a model
// already installed under lm_name stays in use.
bool MapLoudsLmFromFile(AndroidDecoder* decoder, const std::string& lm_name,
                        const std::string& path, int32_t offset, int32_t length) {
  std::unique_ptr<LoudsLm> lm = NewLoudsLm();
  if (!lm->MapFromFile(path, offset, length)) {
    LOG(ERROR) << kLoadFailed << path;
    return false;
  }
  InstallStaticLm(decoder, lm_name, std::move(lm));
  return true;
}

bool LoadLoudsLmFromFile(AndroidDecoder* decoder, const std::string& lm_name,
                         const std::string& path) {
  std::unique_ptr<LoudsLm> lm = NewLoudsLm();
  if (!lm->ReadFromFile(path)) {
    LOG(ERROR) << kLoadFailed << path;
    return false;
  }
  InstallStaticLm(decoder, lm_name, std::move(lm));
  return true;
}

// Maps the model only long enough to read one number, and involves no decoder. A result of -1
// means the file could not be mapped.
int32_t GetLoudsLmContentVersion(const std::string& path, int32_t offset, int32_t length) {
  std::unique_ptr<LoudsLm> lm = NewLoudsLm();
  if (!lm->MapFromFile(path, offset, length)) {
    LOG(ERROR) << kLoadFailed << path;
    return -1;
  }
  return lm->params().content_version();
}

// Nothing is saved here, so a caller that wants the latest counts on disk flushes first. Both
// locks are held from the swaps to the rebuild, so no other thread sees the maps emptied while the
// decoder still uses the old models.
void AndroidDecoder::ClearLms() {
  // The models are deleted after the rebuild, outside the locks.
  StaticLms static_lms;
  DynamicLms dynamic_lms;
  MutexLock dynamic_lock(&dynamic_lm_mutex_);
  MutexLock lock(&mutex_);
  static_lms.swap(static_lms_);
  static_lexicons_.clear();
  dynamic_lms.swap(dynamic_lms_);
  active_dynamic_lms_.clear();
  // Words from static models and from text files enter the filter through the same call, so the
  // two kinds cannot be cleared apart.
  badword_filter_->Clear();
  RecreateDecoder();
}

bool AndroidDecoder::AddBadwordsFromTextFile(const std::string& path, int32_t offset,
                                             int32_t length) {
  std::vector<std::string> badwords;
  // The file is read before the lock is taken. Words gathered before a failed read are still
  // added. No rebuild is needed, because the filter is consulted for the results of each decode
  // and is not part of the decoder.
  const bool read = ReadBadwordsFromTextFile(path, offset, length, &badwords);
  MutexLock lock(&mutex_);
  badword_filter_->AddLowerCasedBadwords(std::move(badwords));
  return read;
}

// Dynamic models.

lm::DynamicLm* AndroidDecoder::FindDynamicLm(const std::string& lm_filename) const {
  // Needs dynamic_lm_mutex_ held. The model stays owned by dynamic_lms_, so the pointer is good
  // only while that lock keeps the entry in place.
  const auto it = dynamic_lms_.find(lm_filename);
  return it == dynamic_lms_.end() ? nullptr : it->second.get();
}

// Reads only params_, which does not change after construction, so it needs no lock of its own.
std::unique_ptr<DynamicLm> AndroidDecoder::NewDynamicLm() const {
  const DynamicLmParams& params = params_.dynamic_lm_params();
  return std::make_unique<DynamicLm>(params.max_ngram_order(), params.prefix_logp(),
                                     static_cast<float>(params.max_vocabulary_size()));
}

// Checks that the file is the one that was read, finds a free name, then renames. On false the
// file is still under its own name, and the caller must not create a model there whose save would
// overwrite it.
bool AndroidDecoder::SetAsideDamagedFile(const std::string& lm_filename,
                                         const lm::DynamicLmFileCheck& check) const {
  // Only the very regular file that was read moves: not a link to it, nor
  // what may have taken its place since.
  struct stat status;
  if (lstat(lm_filename.c_str(), &status) != 0) {
    // Copied at once, since logging may itself change errno.
    const int error = errno;
    LOG(ERROR) << "Cannot set aside damaged dynamic LM " << lm_filename << ": "
               << strerror(error);
    return false;
  }
  // Device and inode together identify a file whatever its name. Since lstat does not follow
  // links, a link fails the first test even when it leads to the right file.
  if (!S_ISREG(status.st_mode) || status.st_dev != check.device ||
      status.st_ino != check.inode) {
    LOG(ERROR) << "Cannot set aside damaged dynamic LM " << lm_filename
               << (S_ISLNK(status.st_mode) ? ": it is a symbolic link, left as it is"
                                           : ": it is no longer the file that was read");
    return false;
  }
  const std::string aside = lm_filename + kDamagedSuffix;
  // An earlier damaged file keeps its place; this one takes the next free
  // number.
  std::string target = aside;
  // The names tried are aside itself, then aside.2, aside.3 and so on to aside.100. When that last
  // one exists too, n is 101 and the search gives up. The search matters because rename silently
  // replaces an existing target.
  for (int n = 2; PathExists(target); ++n) {
    if (n > 100) {
      LOG(ERROR) << "Cannot set aside damaged dynamic LM " << lm_filename << ": " << aside
                 << " to " << target << " are taken";
      return false;
    }
    target = aside + "." + std::to_string(n);
  }
  if (rename(lm_filename.c_str(), target.c_str()) != 0) {
    const int error = errno;
    LOG(ERROR) << "Cannot set aside damaged dynamic LM " << lm_filename << " as " << target
               << ": " << strerror(error);
    return false;
  }
  LOG(WARNING) << "Set aside damaged dynamic LM " << lm_filename << " as " << target;
  return true;
}

// Returns true only when a model was added by this call; one already loaded under the name gives
// false and is left alone. An empty name is never loaded from disk, so it gives a model only when
// create_if_missing is set.
bool AndroidDecoder::LoadOrCreateDynamicLm(const std::string& lm_filename,
                                           bool create_if_missing) {
  if (!IsUsablePath(lm_filename)) return false;
  MutexLock dynamic_lock(&dynamic_lm_mutex_);
  if (FindDynamicLm(lm_filename) != nullptr) return false;
  const float prefix_logp = params_.dynamic_lm_params().prefix_logp();
  CHECK(prefix_logp <= 0);
  std::unique_ptr<DynamicLm> model = NewDynamicLm();
  lm::DynamicLmFileCheck check;
  // Preset because an empty name skips Load, which would otherwise fill this in. The switch below
  // then treats it like a file that does not exist.
  check.outcome = lm::DynamicLmFileCheck::kMissing;
  if (lm_filename.empty() || !model->Load(lm_filename, &check)) {
    model.reset();
    if (!create_if_missing) return false;
    switch (check.outcome) {
      case lm::DynamicLmFileCheck::kMissing:
        break;
      case lm::DynamicLmFileCheck::kDamaged:
        // A file that was read and refused holds what the user taught; the
        // empty model that takes its place must not be saved over it.
        if (!SetAsideDamagedFile(lm_filename, check)) return false;
        break;
      default:
        // Out of reach for now (descriptors, permissions, what is at the
        // path): nothing is touched, so that a later call can succeed.
        return false;
    }
    // A fresh model, so that nothing a failed Load may have put into the first one is carried
    // over.
    model = NewDynamicLm();
  }
  // Stored before activation, because ActivateDynamicLm looks the model up in this map.
  dynamic_lms_[lm_filename] = std::move(model);
  ActivateDynamicLm(lm_filename);
  return true;
}

void AndroidDecoder::ClearDynamicLm(const std::string& lm_filename) {
  if (!IsUsablePath(lm_filename)) return;
  MutexLock dynamic_lock(&dynamic_lm_mutex_);
  // Takes the old model out of the decoder before it is replaced below. For an unknown name this
  // logs an error and the method goes on to create an empty model.
  DeactivateDynamicLm(lm_filename);
  std::unique_ptr<DynamicLm> model = NewDynamicLm();
  // A failed write is the model's to report.
  model->Save(lm_filename);
  // The assignment destroys the previous model, which by now neither the decoder nor a session
  // points to.
  dynamic_lms_[lm_filename] = std::move(model);
  ActivateDynamicLm(lm_filename);
}

// The model stays active while it is written, so mutex_ is held as well and decodes wait for the
// write. The result tells only whether the model is known, not how the write went.
bool AndroidDecoder::FlushDynamicLm(const std::string& lm_filename) {
  MutexLock dynamic_lock(&dynamic_lm_mutex_);
  MutexLock lock(&mutex_);
  DynamicLm* model = FindDynamicLm(lm_filename);
  if (model == nullptr) {
    LOG(ERROR) << "Cannot flush: unknown lm_filename: " << lm_filename;
    return false;
  }
  model->Save(lm_filename);
  return true;
}

// The model is taken out of use for the pruning, so decodes run on without it instead of waiting.
// The pointer stays valid because dynamic_lm_mutex_ is held throughout and no other thread can
// replace the model.
int32_t AndroidDecoder::PruneDynamicLmIfNeeded(const std::string& lm_filename) {
  MutexLock dynamic_lock(&dynamic_lm_mutex_);
  DynamicLm* model = DeactivateDynamicLm(lm_filename);
  if (model == nullptr) {
    LOG(ERROR) << "Cannot prune: unknown lm_filename: " << lm_filename;
    return 0;
  }
  const DynamicLmParams& params = params_.dynamic_lm_params();
  int32_t removed = 0;
  // Trigger and target differ so that pruning happens in batches. With a trigger of 40 and a
  // target of 20, 39 words are left alone and 40 are pruned towards 20; the model must then grow
  // again before the next pruning.
  if (model->vocabulary_size() >= params.prune_trigger_vocabulary_size()) {
    removed = model->PruneIfNeeded(params.prune_target_vocabulary_size());
  }
  ActivateDynamicLm(lm_filename);
  return removed;
}

// Called with dynamic_lm_mutex_ held but not mutex_, which is taken here. An active model is left
// as it is, without a rebuild.
void AndroidDecoder::ActivateDynamicLm(const std::string& lm_filename) {
  MutexLock lock(&mutex_);
  if (active_dynamic_lms_.count(lm_filename) > 0) return;
  DynamicLm* model = FindDynamicLm(lm_filename);
  if (model == nullptr) {
    LOG(ERROR) << "Cannot activate dynamic LM: " << lm_filename;
    return;
  }
  active_dynamic_lms_[lm_filename] = model;
  RecreateDecoder();
}

// On return the decoder and sessions no longer use the model and queries no longer find it, but
// dynamic_lms_ still owns it. The caller may then change or replace it under dynamic_lm_mutex_
// alone. Null means it was not active.
lm::DynamicLm* AndroidDecoder::DeactivateDynamicLm(const std::string& lm_filename) {
  MutexLock lock(&mutex_);
  const auto it = active_dynamic_lms_.find(lm_filename);
  if (it == active_dynamic_lms_.end()) {
    LOG(ERROR) << "Cannot deactivate dynamic LM: " << lm_filename;
    return nullptr;
  }
  DynamicLm* model = it->second;
  active_dynamic_lms_.erase(it);
  RecreateDecoder();
  return model;
}

namespace {

// What a count change may alter in a model's vocabulary: the words it holds.
// Only the counted term can leave, and with an n-gram set, context words can
// arrive beside it; when only the term can come or go, the size tells.
struct VocabularyState {
  // With only_term_changes, holds_term is false on both sides and the sizes alone are compared.
  // Otherwise size can mislead: if the term leaves and one context word arrives, 10 words stay 10,
  // and only holds_term, going from true to false, shows the change.
  VocabularyState(DynamicLm* model, const std::string& term, bool only_term_changes)
      : size(model->vocabulary_size()),
        holds_term(!only_term_changes && model->IsInVocabulary(term)) {}
  bool operator!=(const VocabularyState& other) const {
    return size != other.size || holds_term != other.holds_term;
  }
  int32_t size;
  bool holds_term;
};

}  // namespace

// Runs the change under both locks, so the function passed in must not call methods that take
// them. The state is read before and after, to renew sessions only when words came or went; a
// change of counts alone keeps them.
void AndroidDecoder::ChangeCounts(const std::string& lm_filename, const std::string& term,
                                  bool only_term_changes,
                                  const std::function<void(DynamicLm*)>& change) {
  MutexLock dynamic_lock(&dynamic_lm_mutex_);
  MutexLock lock(&mutex_);
  DynamicLm* model = FindDynamicLm(lm_filename);
  if (model == nullptr) {
    LOG(ERROR) << "Cannot increment: unknown lm_filename: " << lm_filename;
    return;
  }
  const VocabularyState before(model, term, only_term_changes);
  change(model);
  if (VocabularyState(model, term, only_term_changes) != before) RecreateSessions();
}

void AndroidDecoder::AddOrIncrementTerm(const std::string& lm_filename, const std::string& term,
                                        const std::string& context, int32_t delta,
                                        int32_t timestamp) {
  if (!TermWithinBounds(term)) return;
  // Context words are never added: only the term can come or go.
  ChangeCounts(lm_filename, term, true, [&](DynamicLm* model) {
    // Reserved terms are not words; refused like any word the model cannot
    // hold.
    if (!::keyboard::lm::IsReservedTerm(term)) {
      model->AddOrIncrementTerm(term, context, delta, timestamp);
    }
  });
}

void AndroidDecoder::SetNgramCountInDynamicLm(const std::string& lm_filename,
                                              const std::string& term,
                                              const std::string& context, int32_t count,
                                              int32_t timestamp) {
  if (!TermWithinBounds(term)) return;
  ChangeCounts(lm_filename, term, false, [&](DynamicLm* model) {
    model->SetNgramCount(term, context, count, timestamp);
  });
}

// Returns true only if the word was there and is now gone. An unknown model, a reserved term and a
// word the model lacks all give false and change nothing.
bool AndroidDecoder::RemoveTerm(const std::string& lm_filename, const std::string& term) {
  MutexLock dynamic_lock(&dynamic_lm_mutex_);
  MutexLock lock(&mutex_);
  DynamicLm* model = FindDynamicLm(lm_filename);
  if (model == nullptr) {
    LOG(ERROR) << "Cannot remove: unknown lm_filename: " << lm_filename;
    return false;
  }
  // "<S>" and "</S>" have ids of their own but are no words to remove.
  if (::keyboard::lm::IsReservedTerm(term)) return false;
  ::keyboard::lm::TrieMapLexicon* lexicon = model->dynamic_lexicon()->trie_map_lexicon();
  const uint32_t id = lexicon->GetTermId(term);
  if (id == ::keyboard::lm::kUnknownId) return false;
  // N-grams are pruned by id, and the id can be looked up only while the word is in the lexicon.
  // The word therefore leaves last, so that no n-gram refers to an id without a word.
  model->trie_map_lm()->Prune({id});
  lexicon->RemoveTerm(term);
  // A word has certainly left, so the sessions are renewed without the comparison ChangeCounts
  // makes.
  RecreateSessions();
  return true;
}

// Reads through the active models and so needs only mutex_. While a model is out of use for
// pruning or clearing it counts as unknown, and the answer is 0 with a logged error.
int32_t AndroidDecoder::GetNgramCountInDynamicLm(const std::string& lm_filename,
                                                 const std::string& term,
                                                 const std::string& context) {
  MutexLock lock(&mutex_);
  const auto it = active_dynamic_lms_.find(lm_filename);
  if (it == active_dynamic_lms_.end()) {
    LOG(ERROR) << "Cannot lookup term: no LM with name " << lm_filename;
    return 0;
  }
  return it->second->GetNgramCount(term, context);
}

// A selector other than the three named values matches neither branch and gives false. Dynamic
// models count only while active.
bool AndroidDecoder::IsInVocabulary(int32_t selector, const std::string& word) {
  MutexLock lock(&mutex_);
  if (selector == kStaticAndDynamicLms || selector == kStaticLms) {
    for (const auto& entry : static_lms_) {
      if (entry.second->IsInVocabulary(word)) return true;
    }
  }
  if (selector == kStaticAndDynamicLms || selector == kDynamicLms) {
    for (const auto& entry : active_dynamic_lms_) {
      if (entry.second->IsInVocabulary(word)) return true;
    }
  }
  return false;
}

// Meant to be called in a loop: start with an empty cursor, pass each returned term back in, and
// stop at an empty result. An inactive model ends the loop the same way. No lock is held between
// calls, so the model may change during a walk.
std::string AndroidDecoder::IterateDynamicLm(const std::string& lm_filename,
                                             const std::string& cursor, int32_t min_timestamp,
                                             std::vector<lm::DynamicLmEntry>* entries) {
  MutexLock lock(&mutex_);
  const auto it = active_dynamic_lms_.find(lm_filename);
  if (it == active_dynamic_lms_.end()) return std::string();
  std::string next = it->second->GetNextTerm(cursor, min_timestamp);
  it->second->GetNgrams(next, min_timestamp, entries);
  return next;
}

// Decoding.

float AndroidDecoder::DecodeTouch(const std::string& literal, const std::string& context,
                                  bool is_gesture, bool gesture_in_progress,
                                  const std::vector<int32_t>& pointer_ids,
                                  const std::vector<int32_t>& xs,
                                  const std::vector<int32_t>& ys,
                                  const std::vector<int32_t>& times, bool block_badwords,
                                  std::vector<DecoderResult>* results) {
  // The four vectors are parallel and are indexed together below, so a difference in length stops
  // the process here instead of reading past an end.
  CHECK(xs.size() == pointer_ids.size());
  CHECK(xs.size() == ys.size());
  CHECK(xs.size() == times.size());
  const size_t n = xs.size();
  // The literal only supplies code points for the taps: one past its bound
  // is not attached, and the taps are decoded without it.
  std::vector<int32_t> codepoints;
  if (!is_gesture && !literal.empty()) LiteralCodepointsWithinBounds(literal, &codepoints);
  // Code points are attached one to a tap or not at all: "cat" with three taps supplies them,
  // "cat" with four taps does not, as there is no telling which tap is the extra one.
  const bool with_codepoints = !is_gesture && codepoints.size() == n;
  TouchData touch_data;
  for (size_t i = 0; i < n; ++i) {
    TouchPoint* point = touch_data.add_touch_points();
    TouchPoint::Action action = TouchPoint::DOWN;
    if (is_gesture && i > 0) {
      // A finished gesture of four points becomes DOWN, MOVE, MOVE, UP; while it is in progress
      // the last is MOVE as well. A single point is just DOWN, and taps are all DOWN.
      action = i + 1 == n && !gesture_in_progress ? TouchPoint::UP : TouchPoint::MOVE;
    }
    point->set_action(action);
    point->set_pointer_id(pointer_ids[i]);
    point->set_x(static_cast<float>(xs[i]));
    point->set_y(static_cast<float>(ys[i]));
    point->set_time(times[i]);
    if (with_codepoints) point->set_codepoint(codepoints[i]);
  }
  touch_data.set_is_gesture(is_gesture);
  return Decode(touch_data, context, block_badwords, results);
}

// Turns each code point into a tap at the centre of its key and decodes those. An empty literal
// gives no taps, which asks for predictions from the context. Refused input returns 0 and leaves
// results as they were.
float AndroidDecoder::DecodeLiteral(const std::string& literal, const std::string& context,
                                    bool block_badwords, std::vector<DecoderResult>* results) {
  // A literal of too many bytes is refused before they are read.
  if (static_cast<uint64_t>(literal.size()) <= input_limits::kMaxLiteralBytes &&
      !IsStructurallyValidUtf8(literal)) {
    return 0.0f;
  }
  std::vector<int32_t> codepoints;
  if (!LiteralCodepointsWithinBounds(literal, &codepoints)) {
    LOG(ERROR) << "Literal of " << literal.size() << " bytes refused: more than "
               << input_limits::kMaxLiteralCodepoints << " code points";
    return 0.0f;
  }
  TouchData touch_data;
  touch_data.set_is_gesture(false);
  {
    // Held only while the layout is read, in a block of its own, because Decode takes mutex_
    // itself.
    MutexLock lock(&mutex_);
    for (size_t i = 0; i < codepoints.size(); ++i) {
      // A code point with no key on the layout keeps minus infinity for both coordinates, so it
      // has no position, but its code still goes along with the tap.
      float x = -std::numeric_limits<float>::infinity();
      float y = x;
      for (const Key& key : keyboard_layout_.keys()) {
        if (key.code() == codepoints[i]) {
          x = key.center_x();
          y = key.center_y();
          break;
        }
      }
      TouchPoint* point = touch_data.add_touch_points();
      point->set_action(TouchPoint::DOWN);
      point->set_pointer_id(0);
      point->set_x(x);
      point->set_y(y);
      // The index serves as the time, which keeps the taps in order: "cat" gets 0, 1 and 2.
      point->set_time(static_cast<int32_t>(i));
      point->set_codepoint(codepoints[i]);
    }
  }
  return Decode(touch_data, context, block_badwords, results);
}

// Sessions are keyed by the calling thread, so threads do not share one. Needs mutex_ held, and
// the pointer is good only as long as it is.
DecoderSessionInterface* AndroidDecoder::FindSession() const {
  const auto it = sessions_.find(pthread_self());
  return it == sessions_.end() ? nullptr : it->second.get();
}

float AndroidDecoder::Decode(const TouchData& touch_data, const std::string& context,
                             bool block_badwords, std::vector<DecoderResult>* results) {
  {
    MutexLock lock(&mutex_);
    if (decoder_ == nullptr) return 0.0f;
    DecoderSessionInterface* session = FindSession();
    // The usual case: the thread has a session, and finding and using it happen under one hold of
    // the lock, so no rebuild can come between.
    if (session != nullptr) {
      return DecodeWithSession(touch_data, context, block_badwords, session, results);
    }
  }
  // The creation takes the lock itself; what it made may be replaced before
  // the lock is taken again, so the session is looked up anew.
  GetOrCreateSession();
  MutexLock lock(&mutex_);
  DecoderSessionInterface* session = FindSession();
  // No method erases an entry, so null here means that the decoder gave no session.
  if (session == nullptr) return 0.0f;
  return DecodeWithSession(touch_data, context, block_badwords, session, results);
}

DecoderSessionInterface* AndroidDecoder::GetOrCreateSession() {
  MutexLock lock(&mutex_);
  // Indexing adds an empty slot for a new thread. A slot left null is tried again on the next
  // call.
  std::unique_ptr<DecoderSessionInterface>& slot = sessions_[pthread_self()];
  if (slot == nullptr) slot.reset(decoder_->CreateSession(keyboard_layout_));
  return slot.get();
}

// Lower-cases those context words whose capitals the model has little use for. Needs mutex_ held,
// since it reads interpolated_lm_. A context that is too long or not valid UTF-8, or a missing
// scorer, gives an empty context, and the decode goes on without one.
std::string AndroidDecoder::PrepareContext(const std::string& context) {
  if (static_cast<uint64_t>(context.size()) > input_limits::kMaxContextBytes) {
    LOG(ERROR) << "Context of " << context.size() << " bytes taken as none: longer than "
               << input_limits::kMaxContextBytes;
    return std::string();
  }
  if (!IsStructurallyValidUtf8(context)) return std::string();
  std::unique_ptr<LanguageModelScorerInterface> scorer(
      interpolated_lm_->NewScorerOrNull("<S>", StringPiece()));
  if (scorer == nullptr) return std::string();
  const std::vector<StringPiece> words =
      SplitToStringPieces(context, strings::delimiter::Literal(" "));
  std::string prepared;
  // Each word is followed by a space, the last one too: "the cat" takes 7 bytes and becomes "the
  // cat " with 8.
  prepared.reserve(context.size() + 1);
  for (size_t i = 0; i < words.size(); ++i) {
    const StringPiece word = words[i];
    const std::string lower = ToLowerUtf8(word.data(), static_cast<int>(word.size()));
    bool lowered = false;
    if (lower != word) {
      const float score = scorer->Score({word});
      // A word with a usable score keeps its capitals, as "Paris" would after "to". The
      // lower-cased form is tried only when the score is unusable or the word follows "<S>", where
      // a capital may come from its position alone. It must then score higher: after "<S>", "The"
      // at -3.0 gives way to "the" at -1.5. The first word of the context does not count as
      // following "<S>".
      if (!IsUsableScore(score) || (i > 0 && words[i - 1] == "<S>")) {
        lowered = scorer->Score({StringPiece(lower)}) > score;
      }
    }
    if (lowered) {
      prepared += lower;
    } else {
      word.AppendToString(&prepared);
    }
    prepared += ' ';
  }
  return prepared;
}

bool AndroidDecoder::KnownToActiveDynamicLm(const std::string& word) {
  for (const auto& entry : active_dynamic_lms_) {
    if (entry.second->IsInVocabulary(word)) return true;
  }
  return false;
}

// Runs with mutex_ held from start to end, so the session, models and filter cannot change midway.
// Results are appended to the caller's vector, and the return value is the confidence in the first
// of them.
float AndroidDecoder::DecodeWithSession(const TouchData& touch_data,
                                        const std::string& context, bool block_badwords,
                                        DecoderSessionInterface* session,
                                        std::vector<DecoderResult>* results) {
  if (keyboard_layout_.keys_size() == 0) {
    LOG(ERROR) << "No keyboard layout defined";
    return 0.0f;
  }
  // Without touches the request is a prediction, and a bad word is then not offered even if
  // blocking is off.
  const bool offer_badword = !block_badwords && touch_data.touch_points_size() > 0;
  const std::string prepared = PrepareContext(context);
  session->SetTouchData(touch_data, prepared, std::string());
  std::vector<DecoderResult> raw;
  session->Decode(&raw, nullptr);
  raw = MergeCaseVariants(raw, louds_lm_params_.case_variant_margin());

  std::vector<DecoderResult> kept;
  kept.reserve(raw.size());
  // Example: from bad1, cat, bad2, car, bad1 is held, cat and car are kept and bad2 is dropped.
  // The outcome is cat, bad1, car, or cat, car when bad words are blocked. The confidence is 0 in
  // both cases, since the best match is not first.
  bool top_removed = false;
  bool holding = false;
  DecoderResult held;
  for (DecoderResult& result : raw) {
    if (::keyboard::lm::IsReservedTerm(result.word())) continue;
    // A bad word that an active dynamic model knows is treated like any other word, so what the
    // user has taught is not held back.
    if (badword_filter_->Check(result.word(), prepared) != BadwordFilter::kBadwordInCandidate ||
        KnownToActiveDynamicLm(result.word())) {
      kept.push_back(std::move(result));
      continue;
    }
    // Bad words after the first kept result leave no trace.
    if (!kept.empty()) continue;
    top_removed = true;
    if (offer_badword && !holding) {
      held = std::move(result);
      holding = true;
    }
  }
  if (holding) {
    if (kept.empty()) {
      // With no other result, the bad word is returned alone with its scores unchanged.
      kept.push_back(std::move(held));
    } else {
      const DecoderResult& first = kept[0];
      const float first_total = first.lm_score() + first.spatial_score();
      // Only the language model score is changed, so that the total lands just under the first one
      // and the list stays in order. With a first total of -4.0 and a held spatial score of -1.0
      // it becomes about -3.0, which again adds up to about -4.0.
      held.set_lm_score(first_total + (kOfferedBelowFirst - held.spatial_score()));
      // The insertion may move the elements of kept, so first must not be used after this line.
      kept.insert(kept.begin() + 1, std::move(held));
    }
  }

  float confidence = 0.0f;
  if (!kept.empty() && !top_removed) {
    if (touch_data.is_gesture()) {
      confidence = 1.0f;
    } else {
      const float touches = static_cast<float>(touch_data.touch_points_size());
      // The expected total for this many touches is divided by the actual one and halved. If the
      // values were -1 per touch and -1 as base, three touches would give -4: a total of -8 then
      // yields 0.25, and a total of -2 yields 1.
      const float quotient = (touches * params_.confidence_score_per_touch() +
                              params_.confidence_base_score()) /
                             kept[0].total_score() * 0.5f;
      // Not-a-number gives 1 as well.
      confidence = quotient < 1.0f ? quotient : 1.0f;
    }
  }
  // Appends without clearing, so a caller that reuses its vector still has the earlier results in
  // front. The elements of kept are moved out here, which is why the confidence is worked out
  // before.
  results->insert(results->end(), std::make_move_iterator(kept.begin()),
                  std::make_move_iterator(kept.end()));
  return confidence;
}

}  // namespace android
}  // namespace decoder
}  // namespace keyboard
