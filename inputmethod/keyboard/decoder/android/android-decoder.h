// The object behind one decoder handle of the application: the parameters,
// the static and dynamic models by name, the interpolated model over them,
// the bad-word filter, the current decoder with one session per calling
// thread, and the stored keyboard layout.
//
// Threads and locks. mutex_ guards everything a decode reads: the
// interpolated model, the static-model maps, the map of active dynamic
// models, the decoder, the bad-word set, the sessions, the layout and the
// stored LOUDS parameters. dynamic_lm_mutex_ guards the map of loaded
// dynamic models and their contents; it is always taken before mutex_, and
// never while mutex_ is held. Loading, emptying and pruning a dynamic model
// run under dynamic_lm_mutex_ alone, on a model that is not active, so
// decodes go on meanwhile. A dynamic model may write into its stores while
// it scores, so every call on an active one (decodes, updates, queries)
// runs under mutex_. No lock is held while a static model file is mapped or
// read. The destructor takes none: nothing else may run on the object then.
#ifndef INPUTMETHOD_KEYBOARD_DECODER_ANDROID_ANDROID_DECODER_H_
#define INPUTMETHOD_KEYBOARD_DECODER_ANDROID_ANDROID_DECODER_H_

#include <pthread.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "inputmethod/keyboard/decoder/android/badword-filter.h"
#include "inputmethod/keyboard/decoder/internal/decoder-interfaces.h"
#include "inputmethod/keyboard/decoder/internal/decoder-result.h"
#include "inputmethod/keyboard/decoder/internal/language-model-interface.h"
#include "inputmethod/keyboard/decoder/internal/lexicon-interface.h"
#include "inputmethod/keyboard/decoder/lm/dynamic/dynamic-lm.h"
#include "inputmethod/keyboard/decoder/lm/interpolated/interpolated-lm.h"
#include "inputmethod/keyboard/decoder/proto/android-decoder-params.pb.h"
#include "inputmethod/keyboard/decoder/proto/keyboard.pb.h"
#include "inputmethod/keyboard/decoder/proto/touch-points.pb.h"
#include "inputmethod/keyboard/lm/louds/louds-lm.h"
#include "inputmethod/keyboard/lm/louds/proto/louds-lm.pb.h"
#include "mobile/base/mutex.h"

namespace keyboard {
namespace decoder {
namespace android {

class AndroidDecoder;

// Installs a loaded static model under lm_name: its bad words, its
// parameters (which replace the stored ones wholesale) and the model itself,
// replacing a model of that name, in one hold of the main lock.
void InstallStaticLm(AndroidDecoder* decoder, const std::string& lm_name,
                     std::unique_ptr<::keyboard::lm::louds::LoudsLm> lm);

// Load a static model without any lock held and install it; false (with the
// loader's ERROR lines) when it cannot be loaded, the service unchanged.
// Maps [offset, offset + length) of the file.
bool MapLoudsLmFromFile(AndroidDecoder* decoder, const std::string& lm_name,
                        const std::string& path, int32_t offset, int32_t length);
// Reads the whole file.
bool LoadLoudsLmFromFile(AndroidDecoder* decoder, const std::string& lm_name,
                         const std::string& path);
// The content version stored in the model in that region, -1 when it
// cannot be loaded.
int32_t GetLoudsLmContentVersion(const std::string& path, int32_t offset, int32_t length);

class AndroidDecoder {
 public:
  // Selectors of IsInVocabulary.
  enum Vocabulary {
    kStaticAndDynamicLms = 1,
    kDynamicLms = 2,
    kStaticLms = 3,
  };

  // The defaults with the application's four overrides: beam size 150, at
  // most 20 results, tap completion penalty -4, no multi-word gestures.
  static AndroidDecoderParams DefaultServiceParams();

  AndroidDecoder(std::unique_ptr<DecoderFactoryInterface> decoder_factory,
                 const AndroidDecoderParams& params);
  // With the decoder core's own factory.
  explicit AndroidDecoder(const AndroidDecoderParams& params);
  // Dynamic models are not saved: what was learned since the last flush is
  // lost.
  ~AndroidDecoder();

  AndroidDecoder(const AndroidDecoder&) = delete;
  AndroidDecoder& operator=(const AndroidDecoder&) = delete;

  // Never changed after construction, so read without a lock.
  const AndroidDecoderParams& params() const { return params_; }

  // Stores a copy of the layout and rebuilds.
  void SetKeyboardLayout(const KeyboardLayout& layout);

  // Static models. The model owns the lexicon; a model already stored under
  // lm_name is replaced. Rebuilds.
  void AddStaticLm(const std::string& lm_name, const LexiconInterface* lexicon,
                   std::unique_ptr<LanguageModelInterface> lm);
  // Deletes every static and dynamic model (unsaved) and every bad word, and
  // rebuilds. The stored layout and LOUDS parameters stay.
  void ClearLms();
  // Reads the file without the lock and adds its entries under it; true when
  // the region was read as asked.
  bool AddBadwordsFromTextFile(const std::string& path, int32_t offset, int32_t length);

  // Dynamic models, named by their file path. Loads the file or, when
  // allowed, creates an empty model, and activates it. When creating is
  // allowed, a regular file that was read and refused as damaged is first
  // set aside as lm_filename + kDamagedSuffix. False when the name is loaded
  // already, when nothing was loaded and creating is not allowed, and when
  // what is at the path is not a regular file or cannot be read now (it is
  // left as it is). The empty name gets a model that lives in memory only.
  bool LoadOrCreateDynamicLm(const std::string& lm_filename, bool create_if_missing);
  // Writes an empty model over the file (the empty name has none) and makes
  // it the active model.
  void ClearDynamicLm(const std::string& lm_filename);
  // True when the model is loaded, whether or not the write succeeded.
  bool FlushDynamicLm(const std::string& lm_filename);
  // The number of words removed; the model is invisible to decodes and
  // queries while it is pruned.
  int32_t PruneDynamicLmIfNeeded(const std::string& lm_filename);
  void AddOrIncrementTerm(const std::string& lm_filename, const std::string& term,
                          const std::string& context, int32_t delta, int32_t timestamp);
  void SetNgramCountInDynamicLm(const std::string& lm_filename, const std::string& term,
                                const std::string& context, int32_t count,
                                int32_t timestamp);
  // True when the word was known and is gone, with every n-gram holding it.
  bool RemoveTerm(const std::string& lm_filename, const std::string& term);
  // Active models only.
  int32_t GetNgramCountInDynamicLm(const std::string& lm_filename, const std::string& term,
                                   const std::string& context);
  bool IsInVocabulary(int32_t selector, const std::string& word);
  // Appends the n-grams that begin with the word after the cursor and
  // returns that word, empty at the end of the listing.
  std::string IterateDynamicLm(const std::string& lm_filename, const std::string& cursor,
                               int32_t min_timestamp, std::vector<lm::DynamicLmEntry>* entries);

  // Decoding. Each appends up to the decoder's max_results results, best
  // first (predictions without touch points are not cut), and returns the
  // confidence: 0 without results or when a bad word led them, 1 for a
  // gesture, else the touches' expected score over the best total, at most
  // 1. The four lists must have one length.
  float DecodeTouch(const std::string& literal, const std::string& context, bool is_gesture,
                    bool gesture_in_progress, const std::vector<int32_t>& pointer_ids,
                    const std::vector<int32_t>& xs, const std::vector<int32_t>& ys,
                    const std::vector<int32_t>& times, bool block_badwords,
                    std::vector<DecoderResult>* results);
  // Each code point typed at the centre of its key; an empty literal
  // predicts the next word. Invalid UTF-8 gives nothing.
  float DecodeLiteral(const std::string& literal, const std::string& context,
                      bool block_badwords, std::vector<DecoderResult>* results);
  float Decode(const TouchData& touch_data, const std::string& context, bool block_badwords,
               std::vector<DecoderResult>* results);
  // The calling thread's session, made when missing; null when no keyboard
  // can be built from the stored layout. Only the calling thread may use it,
  // and only under the main lock.
  DecoderSessionInterface* GetOrCreateSession();

  // Appended to the path of a dynamic model file that cannot be loaded.
  static constexpr char kDamagedSuffix[] = ".damaged";

 private:
  friend void InstallStaticLm(AndroidDecoder* decoder, const std::string& lm_name,
                              std::unique_ptr<::keyboard::lm::louds::LoudsLm> lm);

  using StaticLms = std::map<std::string, std::unique_ptr<LanguageModelInterface>>;
  using DynamicLms = std::map<std::string, std::unique_ptr<lm::DynamicLm>>;

  // The rebuild; the caller holds mutex_ (the constructor excepted).
  void RecreateDecoder();
  // A new session of the current decoder for every thread that has one, each
  // old one deleted after its replacement is made. mutex_ held.
  void RecreateSessions();
  // Stores the model and returns the one it replaces, to be deleted once no
  // decoder points to it. mutex_ held.
  std::unique_ptr<LanguageModelInterface> StoreStaticLm(
      const std::string& lm_name, const LexiconInterface* lexicon,
      std::unique_ptr<LanguageModelInterface> lm);
  // Both take mutex_ and rebuild when they change anything; the caller
  // holds dynamic_lm_mutex_, under which the loaded models are looked up.
  void ActivateDynamicLm(const std::string& lm_filename);
  // The model (still owned here) when it was active.
  lm::DynamicLm* DeactivateDynamicLm(const std::string& lm_filename);
  std::unique_ptr<lm::DynamicLm> NewDynamicLm() const;
  // Moves the regular file that was read and refused out of the way of
  // later saves; false when it stays where it is. dynamic_lm_mutex_ held.
  bool SetAsideDamagedFile(const std::string& lm_filename,
                           const lm::DynamicLmFileCheck& check) const;
  // The calling thread's stored session, null when none. mutex_ held.
  DecoderSessionInterface* FindSession() const;
  // History words each followed by one blank; capitalised words that the
  // model finds impossible, or that follow a literal "<S>", lowered when
  // that scores higher. mutex_ held.
  std::string PrepareContext(const std::string& context);
  // mutex_ held.
  float DecodeWithSession(const TouchData& touch_data, const std::string& context,
                          bool block_badwords, DecoderSessionInterface* session,
                          std::vector<DecoderResult>* results);
  // Some active dynamic model knows the whole text as one word. mutex_ held.
  bool KnownToActiveDynamicLm(const std::string& word);
  // dynamic_lm_mutex_ held.
  lm::DynamicLm* FindDynamicLm(const std::string& lm_filename) const;
  // Takes both mutexes and makes the change; new sessions when it changed
  // the words the model holds, not merely their counts.
  // only_term_changes: no word but the term can enter or leave.
  void ChangeCounts(const std::string& lm_filename, const std::string& term,
                    bool only_term_changes,
                    const std::function<void(lm::DynamicLm*)>& change);

  // Declaration order is construction order; destruction runs backwards,
  // so sessions go before the decoder and both before the models.
  PthreadMutex mutex_;
  PthreadMutex dynamic_lm_mutex_;
  const std::unique_ptr<DecoderFactoryInterface> decoder_factory_;
  const AndroidDecoderParams params_;
  std::unique_ptr<lm::InterpolatedLm> interpolated_lm_;
  StaticLms static_lms_;
  // Owned by the model of the same name in static_lms_.
  std::map<std::string, const LexiconInterface*> static_lexicons_;
  DynamicLms dynamic_lms_;
  // A subset of dynamic_lms_; not owned.
  std::map<std::string, lm::DynamicLm*> active_dynamic_lms_;
  std::unique_ptr<DecoderInterface> decoder_;
  const std::unique_ptr<BadwordFilter> badword_filter_;
  // By the whole thread id; an empty entry is a session that could not be
  // made.
  std::map<pthread_t, std::unique_ptr<DecoderSessionInterface>> sessions_;
  KeyboardLayout keyboard_layout_;
  ::keyboard::lm::LoudsLmParams louds_lm_params_;
};

}  // namespace android
}  // namespace decoder
}  // namespace keyboard

#endif  // INPUTMETHOD_KEYBOARD_DECODER_ANDROID_ANDROID_DECODER_H_
