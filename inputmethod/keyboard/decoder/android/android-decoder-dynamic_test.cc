// Dynamic models in a temporary folder, under a fake decoder core that shows
// when the service rebuilds and when it only replaces the sessions.
#include <dirent.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "inputmethod/keyboard/decoder/android/android-decoder.h"
#include "inputmethod/keyboard/decoder/android/testing/static-model.h"
#include "inputmethod/keyboard/decoder/internal/keyboard.h"
#include "inputmethod/keyboard/lm/louds/writer/louds-model-writer.h"
#include "testing/file_bytes.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"
#include "testing/temp_file.h"

namespace keyboard {
namespace decoder {
namespace android {
namespace {

using ::keyboard::decoder::lm::DynamicLmEntry;
using ::keyboard::lm::LoudsLmParams;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::IsEmpty;
using ::testing_support::LogCapture;
using ::testing_support::ReadFile;
using ::testing_support::TempDir;
using ::testing_support::TempFile;
using ::testing_support::WriteFile;

// The level LogCapture::TextsAt is asked for when a test expects an ERROR line. The notice that a
// damaged file was set aside is looked up at level 5 instead, so the tests can tell a refusal from
// a recovery.
constexpr int kError = 6;

// Counts what the core is asked to do.
struct Counts {
  // CreateDecoder raises the first count and CreateSession the second. A full rebuild shows as (1,
  // 1), because the new decoder is also asked for a session, while a replacement on the existing
  // decoder shows as (0, 1).
  int decoders = 0;
  int sessions = 0;
};

// Does nothing with touches and gives no results. It exists so that the service has a session to
// hold and to replace; the tests look at how often one is made, not at what it decodes.
class CountingSession : public DecoderSessionInterface {
 public:
  void Decode(std::vector<DecoderResult>*, const DecodeDebugRequest*) override {}
  void SetTouchData(const TouchData&, const std::string&, const std::string&) override {}
};

class CountingDecoder : public DecoderInterface {
 public:
  explicit CountingDecoder(Counts* counts) : counts_(counts) {}
  // The method is const, yet it can count because only the pointer is const, not the Counts behind
  // it. The fake keeps no pointer to the new session, so the caller has to take ownership.
  DecoderSessionInterface* CreateSession(const KeyboardLayout&) const override {
    ++counts_->sessions;
    return new CountingSession();
  }

 private:
  Counts* const counts_;
};

class CountingFactory : public DecoderFactoryInterface {
 public:
  CountingFactory(Counts* counts, LanguageModelInterface** model)
      : counts_(counts), model_(model) {}
  std::unique_ptr<DecoderInterface> CreateDecoder(
      const DecoderParams&, const std::vector<const LexiconInterface*>&,
      const std::vector<LanguageModelInterface*>& models) const override {
    // Besides counting, each build publishes the first model it was handed through model_.
    // Service::Score queries that pointer, so scores come from the model of the latest build. The
    // list must not be empty here.
    ++counts_->decoders;
    *model_ = models[0];
    return std::make_unique<CountingDecoder>(counts_);
  }

 private:
  Counts* const counts_;
  LanguageModelInterface** const model_;
};

// Shrinks the vocabulary limits so that a handful of one-letter words reaches them. With these
// numbers the sixth word triggers pruning, pruning goes down to three words, and a ninth word is
// refused. The word lists in the tests are sized to match, so change them together.
AndroidDecoderParams SmallParams() {
  AndroidDecoderParams params = AndroidDecoder::DefaultServiceParams();
  DynamicLmParams* dynamic = params.mutable_dynamic_lm_params();
  dynamic->set_max_vocabulary_size(8);
  dynamic->set_prune_trigger_vocabulary_size(6);
  dynamic->set_prune_target_vocabulary_size(3);
  return params;
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Installs a static model that knows only "static", with these parameters.
bool InstallStatic(AndroidDecoder* decoder, const LoudsLmParams& params = LoudsLmParams()) {
  TempFile file(ModelBytes(params, {"static"}));
  return LoadLoudsLmFromFile(decoder, "main", file.path());
}

// A decoder service wired to the counting fakes, with its own temporary folder. Tests act on
// decoder, then call Take to see what that cost in rebuilds and sessions, and Score to see how the
// combined model rates a word. Two instances can share a file by path, which is how the tests
// check what really reached the disk.
struct Service {
  explicit Service(const AndroidDecoderParams& params = SmallParams())
      : decoder(std::make_unique<CountingFactory>(&counts, &model), params) {
    // The layout and a first session are in place before any test step, so that later changes have
    // a session to replace. The counts are then reset, which keeps this setup out of the first
    // Take.
    KeyboardLayout layout;
    BuildQwertyLayout(100.0f, 150.0f, &layout);
    decoder.SetKeyboardLayout(layout);
    decoder.GetOrCreateSession();
    counts = Counts();
  }
  // Rebuilds and session replacements since the last call.
  std::pair<int, int> Take() {
    // Reading also resets, so each expectation covers just the work since the previous call. Tests
    // call it and ignore the result to discard the cost of their own setup.
    const std::pair<int, int> taken(counts.decoders, counts.sessions);
    counts = Counts();
    return taken;
  }
  // Needs a build to have set model first. A missing scorer gives NaN, which fails isfinite,
  // EXPECT_NEAR and EXPECT_EQ alike, so the test reports a failure instead of crashing on a null
  // pointer.
  float Score(const std::string& word) {
    std::unique_ptr<LanguageModelScorerInterface> scorer(model->NewScorerOrNull("", ""));
    return scorer == nullptr ? std::nanf("") : scorer->Score({StringPiece(word)});
  }

  // The order of these members matters. The decoder's factory holds pointers to counts and model,
  // so both must be initialized before decoder and outlive it; members are destroyed in reverse,
  // so decoder goes first. Were model declared after decoder, its nullptr initializer would run
  // last and wipe a pointer stored during construction.
  TempDir dir;
  Counts counts;
  LanguageModelInterface* model = nullptr;
  AndroidDecoder decoder;
};

// The pairs are in the order of Take: decoders built, then sessions made.
constexpr std::pair<int, int> kNothing(0, 0);
constexpr std::pair<int, int> kNewSessions(0, 1);
constexpr std::pair<int, int> kRebuild(1, 1);
// Expected from pruning and clearing, which take an active model out of service and put it back,
// with one rebuild for each half.
constexpr std::pair<int, int> kTwoRebuilds(2, 2);

TEST(DynamicLmTest, LoadOrCreate) {
  Service s;
  const std::string path = s.dir.File("user.dlm");
  // The second argument says whether a missing file may be answered with a new empty model. With
  // false, as for missing.dlm below, the call fails and the service is not rebuilt.
  EXPECT_TRUE(s.decoder.LoadOrCreateDynamicLm(path, true));
  EXPECT_EQ(s.Take(), kRebuild);
  EXPECT_FALSE(Exists(path)) << "nothing is written before a flush";
  EXPECT_FALSE(s.decoder.LoadOrCreateDynamicLm(path, true)) << "loaded already";
  EXPECT_EQ(s.Take(), kNothing);
  EXPECT_FALSE(s.decoder.LoadOrCreateDynamicLm(s.dir.File("missing.dlm"), false));
  // The explicit length of 10 keeps the NUL and the "x" after the 8 characters of "user.dlm".
  // Without it the string would end at the NUL and name an ordinary file. A name with an embedded
  // NUL is refused even though creation is allowed.
  EXPECT_FALSE(s.decoder.LoadOrCreateDynamicLm(std::string("user.dlm\0x", 10), true));
  EXPECT_EQ(s.Take(), kNothing);

  s.decoder.AddOrIncrementTerm(path, "hello", "", 2, 7);
  EXPECT_TRUE(s.decoder.FlushDynamicLm(path));
  EXPECT_TRUE(Exists(path));
  // Learned after the flush, so it lives only in the memory of s. The second service reads the
  // same path and must see the count of 2 for "hello" but not this word.
  s.decoder.AddOrIncrementTerm(path, "unsaved", "", 1, 8);
  Service t;
  EXPECT_TRUE(t.decoder.LoadOrCreateDynamicLm(path, false));
  EXPECT_EQ(t.decoder.GetNgramCountInDynamicLm(path, "hello", ""), 2);
  EXPECT_TRUE(t.decoder.IsInVocabulary(AndroidDecoder::kDynamicLms, "hello"));
  EXPECT_FALSE(t.decoder.IsInVocabulary(AndroidDecoder::kDynamicLms, "unsaved"))
      << "only a flush reaches the file";
}

TEST(DynamicLmTest, DamagedFilesAreSetAsideBeforeAnythingIsSavedOverThem) {
  Service s;
  const std::string path = s.dir.File("user.dlm");
  const std::string damaged = "\x9B\xC1\x3A\xFE damaged learning";
  WriteFile(path, damaged);
  // Not asked to create: the file stays where it is.
  EXPECT_FALSE(s.decoder.LoadOrCreateDynamicLm(path, false));
  EXPECT_EQ(ReadFile(path), damaged);

  LogCapture log;
  // Once creation is allowed, the unreadable file is renamed and an empty model takes its name in
  // memory. Nothing is at the path until the flush below writes it, and that write must leave the
  // renamed copy alone.
  EXPECT_TRUE(s.decoder.LoadOrCreateDynamicLm(path, true));
  EXPECT_FALSE(Exists(path));
  EXPECT_EQ(ReadFile(path + ".damaged"), damaged);
  EXPECT_THAT(log.TextsAt(5), ElementsAre(EndsWith("Set aside damaged dynamic LM " + path +
                                                   " as " + path + ".damaged\n")));
  EXPECT_TRUE(s.decoder.FlushDynamicLm(path));
  EXPECT_TRUE(Exists(path));
  EXPECT_EQ(ReadFile(path + ".damaged"), damaged);

  // A second damaged file keeps the first one.
  WriteFile(path, "again");
  // A new service is needed because s already has this path loaded and would return false without
  // looking at the file. As ".damaged" is taken, the new copy goes to ".damaged.2".
  Service t;
  EXPECT_TRUE(t.decoder.LoadOrCreateDynamicLm(path, true));
  EXPECT_EQ(ReadFile(path + ".damaged"), damaged);
  EXPECT_EQ(ReadFile(path + ".damaged.2"), "again");
}

// Each entry of the folder with its kind, and what a link points to.
std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> listing;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return listing;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat status;
    std::string line = name;
    // lstat looks at the link itself; stat would follow it and report the kind of its target, so a
    // link replaced by its target would go unnoticed.
    if (lstat((folder + "/" + name).c_str(), &status) == 0) {
      line += " " + std::to_string(status.st_mode & S_IFMT);
      char target[256];
      // readlink fails on anything but a link, so other kinds get no arrow. It does not end the
      // text with a NUL, which is why the string is built from the returned length.
      const ssize_t n = readlink((folder + "/" + name).c_str(), target, sizeof(target));
      if (n > 0) line += " -> " + std::string(target, static_cast<size_t>(n));
    }
    listing.push_back(line);
  }
  closedir(dir);
  std::sort(listing.begin(), listing.end());
  return listing;
}

// A folder's listing, with the listing of its subfolders.
std::vector<std::string> Tree(const std::string& folder) {
  // Goes one level down, and only into user.dlm, the path the tests hand to the service. If that
  // is no directory, opendir fails and nothing is added; in the directory case the entry "inside"
  // shows up as well.
  std::vector<std::string> tree = Listing(folder);
  for (const std::string& sub : Listing(folder + "/user.dlm")) tree.push_back("user.dlm/" + sub);
  return tree;
}

// A valid model file that knows "hello" (count 2).
void WriteModel(const std::string& path) {
  lm::DynamicLm model(3, -10.0f, 8);
  model.AddOrIncrementTerm("hello", "", 2, 1);
  // ASSERT_TRUE returns only from this helper. A failed save is recorded as a test failure, but
  // the calling test runs on.
  ASSERT_TRUE(model.Save(path));
}

bool MakeSocket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  // The path must leave room for its closing NUL in sun_path. With the 108 bytes of Linux, a path
  // of 107 characters is the longest that fits.
  if (fd < 0 || path.size() >= sizeof(address.sun_path)) return false;
  memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // bind creates the socket's entry in the folder, and closing the descriptor does not remove it.
  // The test therefore finds a socket at the path with nobody listening.
  const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  close(fd);
  return bound;
}

// Whatever is at the path and is not a regular file stays as it is: the
// call is refused with one ERROR line that says what is there.
TEST(DynamicLmTest, OnlyARegularFileIsEverSetAside) {
  // make puts something at the path and tells whether that worked; said is how the ERROR line must
  // end after the path.
  struct Case {
    const char* name;
    std::function<bool(const TempDir& dir, const std::string& path)> make;
    const char* said;
  };
  const Case cases[] = {
      {"directory",
       [](const TempDir&, const std::string& path) {
         if (mkdir(path.c_str(), 0700) != 0) return false;
         WriteFile(path + "/inside", "taught");
         return true;
       },
       ", it is a directory, not a regular file"},
      {"FIFO",
       [](const TempDir&, const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; },
       ", it is a FIFO, not a regular file"},
      {"socket", [](const TempDir&, const std::string& path) { return MakeSocket(path); },
       ", it is a socket, not a regular file"},
      {"dangling link",
       [](const TempDir&, const std::string& path) {
         // A relative target is resolved from the folder that holds the link, so this points at
         // gone.dlm in the temporary folder, which is not created. Even with creation allowed, the
         // link must not be taken for a missing file.
         return symlink("gone.dlm", path.c_str()) == 0;
       },
       ", it is a dangling symbolic link"},
      {"link to a folder",
       [](const TempDir& dir, const std::string& path) {
         return mkdir(dir.File("folder").c_str(), 0700) == 0 &&
                symlink("folder", path.c_str()) == 0;
       },
       ", it is a symbolic link to a directory, not a regular file"},
      {"link to a device",
       [](const TempDir&, const std::string& path) {
         return symlink("/dev/null", path.c_str()) == 0;
       },
       ", it is a symbolic link to a character device, not a regular file"},
  };
  for (const Case& c : cases) {
    // Each case gets its own service and folder, so the listing compared at the end holds just
    // what this case made.
    Service s;
    const std::string path = s.dir.File("user.dlm");
    ASSERT_TRUE(c.make(s.dir, path)) << c.name;
    const std::vector<std::string> before = Tree(s.dir.path());
    // Permission to create makes no difference: both calls are refused with the same line, and the
    // empty level 5 shows that nothing was set aside.
    for (const bool create : {true, false}) {
      LogCapture log;
      EXPECT_FALSE(s.decoder.LoadOrCreateDynamicLm(path, create)) << c.name;
      EXPECT_THAT(log.TextsAt(kError),
                  ElementsAre(EndsWith("Cannot load dynamic lm from " + path + c.said + "\n")))
          << c.name;
      EXPECT_THAT(log.TextsAt(5), IsEmpty()) << c.name;
    }
    EXPECT_EQ(s.Take(), kNothing) << c.name;
    // A refused load must not leave a model registered under the path, because a flush would then
    // write over what is there. The flush fails as for an unknown name, and the listing taken
    // before the calls still holds.
    EXPECT_FALSE(s.decoder.FlushDynamicLm(path)) << c.name << ": no model was made";
    EXPECT_EQ(Tree(s.dir.path()), before) << c.name;
  }
}

// A link to a model is followed; a link to a damaged file is left as it is,
// and so is the file.
TEST(DynamicLmTest, LinksAreFollowedButNeverMoved) {
  Service s;
  const std::string path = s.dir.File("user.dlm");
  WriteModel(s.dir.File("model"));
  ASSERT_EQ(symlink("model", path.c_str()), 0);
  EXPECT_TRUE(s.decoder.LoadOrCreateDynamicLm(path, true));
  EXPECT_EQ(s.decoder.GetNgramCountInDynamicLm(path, "hello", ""), 2);

  Service t;
  const std::string link = t.dir.File("user.dlm");
  WriteFile(t.dir.File("junk"), "junk");
  ASSERT_EQ(symlink("junk", link.c_str()), 0);
  const std::vector<std::string> before = Listing(t.dir.path());
  LogCapture log;
  // Reading through the link fails first, which logs the "buffer too small" line. The attempt to
  // set the file aside then stops at the link and logs the second. Renaming would have moved the
  // link, not the damaged bytes behind it. The listing includes the link's target, so a changed
  // link would show too.
  EXPECT_FALSE(t.decoder.LoadOrCreateDynamicLm(link, true));
  EXPECT_THAT(log.TextsAt(kError),
              ElementsAre(EndsWith("Cannot read DynamicLm, buffer too small.\n"),
                          EndsWith("Cannot set aside damaged dynamic LM " + link +
                                   ": it is a symbolic link, left as it is\n")));
  EXPECT_EQ(Listing(t.dir.path()), before);
  EXPECT_EQ(ReadFile(t.dir.File("junk")), "junk");
}

// A file the process cannot read now is not damaged: it and the service
// stay as they are, the ERROR line gives the system's reason, and a later
// call loads it.
TEST(DynamicLmTest, AFileOutOfReachIsLeftForALaterCall) {
  Service s;
  const std::string path = s.dir.File("user.dlm");
  WriteModel(path);
  const std::string bytes = ReadFile(path);
  const std::vector<std::string> names = s.dir.Names();
  {
    // Every descriptor taken.
    rlimit limit;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    rlimit none = limit;
    // With a soft limit of 0 no new descriptor can be opened, while those already open keep
    // working. The hard limit stays as it was, so the process may raise the soft one again without
    // privileges.
    none.rlim_cur = 0;
    LogCapture log;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    // The result is only stored here and checked after the limit is restored, so that nothing but
    // the load itself runs without descriptors.
    const bool loaded = s.decoder.LoadOrCreateDynamicLm(path, true);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    EXPECT_FALSE(loaded);
    EXPECT_THAT(log.TextsAt(kError),
                ElementsAre(EndsWith("Cannot load dynamic lm from " + path +
                                     ", cannot open it: Too many open files\n")));
    EXPECT_THAT(log.TextsAt(5), IsEmpty());
  }
  // A file the process may not read. Permissions do not stop root, so
  // then a child process under another user id tries.
  ASSERT_EQ(chmod(s.dir.path().c_str(), 0711), 0);
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  // The child can give up root for good without affecting the parent. Groups go before the user
  // id, since after setuid it may no longer change them. It leaves through _exit, so the
  // destructors of the shared objects, such as the temporary folder, do not run there. It exits
  // with 0 if the load was refused with exactly the expected line, 1 if not, and 2 if it could not
  // change its ids.
  EXPECT_EXIT(
      {
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 ||
                               setuid(65534) != 0)) {
          _exit(2);
        }
        LogCapture log;
        const bool loaded = s.decoder.LoadOrCreateDynamicLm(path, true);
        const std::vector<std::string> errors = log.TextsAt(kError);
        const std::string expected =
            "Cannot load dynamic lm from " + path + ", cannot open it: Permission denied\n";
        const bool said = errors.size() == 1 && errors[0].size() >= expected.size() &&
                          errors[0].compare(errors[0].size() - expected.size(), expected.size(),
                                            expected) == 0;
        for (const std::string& error : errors) fprintf(stderr, "%s", error.c_str());
        _exit(!loaded && said && log.TextsAt(5).empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // Readable again, both for ReadFile below and for the load that must now succeed. The earlier
  // failures left no trace of the path in the service, or this load would be answered with false.
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  EXPECT_EQ(s.Take(), kNothing);
  EXPECT_FALSE(s.decoder.FlushDynamicLm(path)) << "no model was made";
  EXPECT_EQ(s.dir.Names(), names);
  EXPECT_EQ(ReadFile(path), bytes);
  EXPECT_TRUE(s.decoder.LoadOrCreateDynamicLm(path, true));
  EXPECT_EQ(s.decoder.GetNgramCountInDynamicLm(path, "hello", ""), 2);
}

// The empty name gets a model that lives in memory only: it learns and is
// cleared like any other, and no save of it touches a file.
TEST(DynamicLmTest, AnEmptyNameGetsAModelInMemoryOnly) {
  Service s;
  // A relative name resolves in the working folder, where "" + ".tmp"
  // would land.
  char* const working = getcwd(nullptr, 0);
  // From here on a file created under a relative name would land in the temporary folder, where
  // the check of its names at the end would find it.
  ASSERT_EQ(chdir(s.dir.path().c_str()), 0);
  EXPECT_FALSE(s.decoder.LoadOrCreateDynamicLm("", false));
  EXPECT_EQ(s.Take(), kNothing);
  EXPECT_TRUE(s.decoder.LoadOrCreateDynamicLm("", true));
  EXPECT_EQ(s.Take(), kRebuild);
  EXPECT_FALSE(s.decoder.LoadOrCreateDynamicLm("", true)) << "loaded already";
  s.decoder.AddOrIncrementTerm("", "word", "", 1, 1);
  EXPECT_EQ(s.decoder.GetNgramCountInDynamicLm("", "word", ""), 1);
  EXPECT_TRUE(s.decoder.IsInVocabulary(AndroidDecoder::kDynamicLms, "word"));
  const std::string refused = "Cannot save DynamicLm: it has no file name\n";
  {
    LogCapture log;
    // True although nothing was saved: the result shows that the model is known, and the refused
    // save is seen only in the log. A flush of an unknown name returns false instead.
    EXPECT_TRUE(s.decoder.FlushDynamicLm(""));
    EXPECT_THAT(log.TextsAt(kError), ElementsAre(EndsWith(refused)));
  }
  {
    LogCapture log;
    s.decoder.ClearDynamicLm("");
    EXPECT_THAT(log.TextsAt(kError), ElementsAre(EndsWith(refused)));
    EXPECT_FALSE(s.decoder.IsInVocabulary(AndroidDecoder::kDynamicLms, "word"));
  }
  // Unknown, it is made by the clear.
  Service t;
  {
    LogCapture log;
    t.decoder.ClearDynamicLm("");
    // The first line comes from trying to take an unknown model out of service, the second from
    // saving the new one. Neither stops the clear, so the term added next is counted.
    EXPECT_THAT(log.TextsAt(kError),
                ElementsAre(EndsWith("Cannot deactivate dynamic LM: \n"), EndsWith(refused)));
  }
  t.decoder.AddOrIncrementTerm("", "word", "", 1, 1);
  EXPECT_EQ(t.decoder.GetNgramCountInDynamicLm("", "word", ""), 1);
  EXPECT_THAT(s.dir.Names(), IsEmpty());
  // The working folder belongs to the whole process, so it is put back for the tests that follow.
  ASSERT_EQ(chdir(working), 0);
  // getcwd allocated this buffer itself because it was given a null one, so it is released with
  // free.
  free(working);
}

TEST(DynamicLmTest, UnmovableDamagedFileRefusesTheEmptyModel) {
  Service s;
  const std::string path = s.dir.File("user.dlm");
  WriteFile(path, "junk");
  // A directory takes the plain ".damaged" name and files take the suffixes 2 to 100. With these
  // 100 names in use the service has to give up, and it must then refuse an empty model, since
  // flushing one would overwrite the junk.
  ASSERT_EQ(mkdir((path + ".damaged").c_str(), 0700), 0);
  for (int n = 2; n <= 100; ++n) {
    WriteFile(path + ".damaged." + std::to_string(n), "taken");
  }
  LogCapture log;
  EXPECT_FALSE(s.decoder.LoadOrCreateDynamicLm(path, true));
  EXPECT_EQ(ReadFile(path), "junk");
  EXPECT_FALSE(s.decoder.FlushDynamicLm(path)) << "no model was made";
}

TEST(DynamicLmTest, SessionsAreReplacedWhenTheVocabularyChanges) {
  Service s;
  const std::string path = s.dir.File("user.dlm");
  ASSERT_TRUE(s.decoder.LoadOrCreateDynamicLm(path, true));
  s.Take();
  struct Step {
    const char* what;
    const char* term;
    const char* context;
    int32_t delta;
    std::pair<int, int> expected;
  };
  // The steps build on each other and must stay in this order. The count of "cat" goes 1, 2, then
  // back to 1 and 0. Sessions are replaced only where a word enters or leaves the vocabulary, not
  // where a count merely moves. The decoder itself is not rebuilt in any step.
  const Step steps[] = {
      {"new word", "cat", "", 1, kNewSessions},
      {"known word", "cat", "", 1, kNothing},
      {"decrement of an unknown word", "dog", "", -1, kNothing},
      {"zero delta of an unknown word", "dog", "", 0, kNothing},
      {"reserved term", "<S>", "", 1, kNothing},
      {"with a context", "dog", "cat", 1, kNewSessions},
      {"down to one", "cat", "", -1, kNothing},
      {"down to none", "cat", "", -1, kNewSessions},
  };
  for (const Step& step : steps) {
    s.decoder.AddOrIncrementTerm(path, step.term, step.context, step.delta, 1);
    EXPECT_EQ(s.Take(), step.expected) << step.what;
  }
  EXPECT_FALSE(s.decoder.IsInVocabulary(AndroidDecoder::kDynamicLms, "cat"));
  EXPECT_TRUE(s.decoder.IsInVocabulary(AndroidDecoder::kDynamicLms, "dog"));
  EXPECT_FALSE(s.decoder.IsInVocabulary(AndroidDecoder::kDynamicLms, "<S>"));
  EXPECT_EQ(s.decoder.GetNgramCountInDynamicLm(path, "<S>", ""), 0);

  // At the limit a new word is refused and nothing changes.
  for (const char* word : {"a", "b", "c", "d", "e", "f", "g"}) {
    s.decoder.AddOrIncrementTerm(path, word, "", 1, 1);
  }
  s.Take();
  s.decoder.AddOrIncrementTerm(path, "h", "", 1, 1);
  EXPECT_EQ(s.Take(), kNothing);
  EXPECT_EQ(s.decoder.GetNgramCountInDynamicLm(path, "h", ""), 0);
}

TEST(DynamicLmTest, SetCountsReplaceSessionsOnlyForVocabularyChanges) {
  Service s;
  const std::string path = s.dir.File("user.dlm");
  ASSERT_TRUE(s.decoder.LoadOrCreateDynamicLm(path, true));
  s.decoder.AddOrIncrementTerm(path, "big", "", 1, 1);
  s.decoder.AddOrIncrementTerm(path, "cat", "", 1, 1);
  s.Take();
  // Both words are known: the bigram's count changes, the vocabulary not.
  s.decoder.SetNgramCountInDynamicLm(path, "cat", "big", 3, 1);
  EXPECT_EQ(s.Take(), kNothing);
  EXPECT_EQ(s.decoder.GetNgramCountInDynamicLm(path, "cat", "big"), 3);
  s.decoder.SetNgramCountInDynamicLm(path, "cat", "big", 5, 1);
  EXPECT_EQ(s.Take(), kNothing);
  // The bigram's count of 0 leaves the word its unigram; a unigram count of 0
  // takes it out of the lexicon.
  s.decoder.SetNgramCountInDynamicLm(path, "cat", "big", 0, 1);
  EXPECT_EQ(s.Take(), kNothing);
  s.decoder.SetNgramCountInDynamicLm(path, "cat", "", 0, 1);
  EXPECT_EQ(s.Take(), kNewSessions);
  EXPECT_FALSE(s.decoder.IsInVocabulary(AndroidDecoder::kDynamicLms, "cat"));
  // New words arrive with an n-gram.
  s.decoder.SetNgramCountInDynamicLm(path, "mat", "fat", 2, 1);
  EXPECT_EQ(s.Take(), kNewSessions);
  EXPECT_TRUE(s.decoder.IsInVocabulary(AndroidDecoder::kDynamicLms, "fat"));
  LogCapture log;
  // Setting and incrementing report an unknown model with the same text, hence two equal lines.
  s.decoder.SetNgramCountInDynamicLm(s.dir.File("unknown"), "a", "", 1, 1);
  s.decoder.AddOrIncrementTerm(s.dir.File("unknown"), "a", "", 1, 1);
  EXPECT_THAT(log.TextsAt(kError),
              ElementsAre(EndsWith("Cannot increment: unknown lm_filename: " +
                                   s.dir.File("unknown") + "\n"),
                          EndsWith("Cannot increment: unknown lm_filename: " +
                                   s.dir.File("unknown") + "\n")));
}

TEST(DynamicLmTest, RemoveTerm) {
  Service s;
  const std::string path = s.dir.File("user.dlm");
  ASSERT_TRUE(s.decoder.LoadOrCreateDynamicLm(path, true));
  s.decoder.AddOrIncrementTerm(path, "big", "", 1, 1);
  s.decoder.AddOrIncrementTerm(path, "cat", "big", 1, 1);
  // The two bigrams use "cat" once as the term and once as the context, so the removal has to find
  // it in both places. Adding a term with a context also counts the term alone, which gives "big"
  // its 2. That count survives the removal of "cat".
  s.decoder.AddOrIncrementTerm(path, "big", "cat", 1, 1);
  s.Take();
  // Unknown and reserved terms are refused without replacing sessions, and the n-grams stay as
  // they were.
  EXPECT_FALSE(s.decoder.RemoveTerm(path, "dog"));
  EXPECT_FALSE(s.decoder.RemoveTerm(path, "<S>"));
  EXPECT_FALSE(s.decoder.RemoveTerm(path, "</S>"));
  EXPECT_EQ(s.Take(), kNothing);
  EXPECT_EQ(s.decoder.GetNgramCountInDynamicLm(path, "big", "cat"), 1);
  EXPECT_TRUE(s.decoder.RemoveTerm(path, "cat"));
  EXPECT_EQ(s.Take(), kNewSessions);
  EXPECT_FALSE(s.decoder.IsInVocabulary(AndroidDecoder::kDynamicLms, "cat"));
  EXPECT_EQ(s.decoder.GetNgramCountInDynamicLm(path, "cat", "big"), 0);
  EXPECT_EQ(s.decoder.GetNgramCountInDynamicLm(path, "big", "cat"), 0);
  EXPECT_EQ(s.decoder.GetNgramCountInDynamicLm(path, "big", ""), 2);
  LogCapture log;
  EXPECT_FALSE(s.decoder.RemoveTerm(s.dir.File("unknown"), "big"));
  EXPECT_THAT(log.TextsAt(kError), ElementsAre(EndsWith("Cannot remove: unknown lm_filename: " +
                                                        s.dir.File("unknown") + "\n")));
}

TEST(DynamicLmTest, ListingWithTheCursor) {
  Service s;
  const std::string path = s.dir.File("user.dlm");
  ASSERT_TRUE(s.decoder.LoadOrCreateDynamicLm(path, true));
  std::vector<DynamicLmEntry> entries;
  EXPECT_EQ(s.decoder.IterateDynamicLm(path, "", 0, &entries), "");
  EXPECT_THAT(entries, IsEmpty());
  s.decoder.AddOrIncrementTerm(path, "one", "", 1, 10);
  // Adds 2 to "two" alone and to "one two". "one" is raised from 1 to 2, not to 3: it has to be no
  // smaller than its extension, and it keeps its timestamp of 10.
  s.decoder.AddOrIncrementTerm(path, "two", "one", 2, 20);
  std::vector<std::string> listed;
  std::string cursor;
  // An empty cursor both starts a listing and marks its end, so the loop must call once before it
  // tests the cursor.
  do {
    entries.clear();
    cursor = s.decoder.IterateDynamicLm(path, cursor, 0, &entries);
    for (const DynamicLmEntry& e : entries) {
      listed.push_back(e.term + "=" + std::to_string(e.count) + "@" + std::to_string(e.timestamp));
    }
  } while (!cursor.empty());
  // A context's count covers its extensions.
  EXPECT_THAT(listed, ElementsAre("one=2@10", "one two=2@20", "two=2@20"));
  // Unknown or inactive models answer nothing, without a log line.
  LogCapture log;
  EXPECT_EQ(s.decoder.IterateDynamicLm(s.dir.File("unknown"), "", 0, &entries), "");
  EXPECT_THAT(log.records(), IsEmpty());
}

TEST(DynamicLmTest, Prune) {
  Service s;
  const std::string path = s.dir.File("user.dlm");
  ASSERT_TRUE(s.decoder.LoadOrCreateDynamicLm(path, true));
  const char* words[] = {"a", "b", "c", "d", "e"};
  // Counts run from 1 for "a" to 5 for "e", all with the same timestamp, so only the counts decide
  // what goes first. With "f" at 6 the vocabulary reaches the trigger of 6 and is cut to the
  // target of 3: "a", "b" and "c" go, and "d", "e" and "f" stay.
  for (int i = 0; i < 5; ++i) s.decoder.AddOrIncrementTerm(path, words[i], "", i + 1, 1);
  s.Take();
  // One word short of the trigger: nothing removed, still two rebuilds.
  EXPECT_EQ(s.decoder.PruneDynamicLmIfNeeded(path), 0);
  EXPECT_EQ(s.Take(), kTwoRebuilds);
  s.decoder.AddOrIncrementTerm(path, "f", "", 6, 1);
  EXPECT_EQ(s.decoder.PruneDynamicLmIfNeeded(path), 3);
  for (const char* gone : {"a", "b", "c"}) {
    EXPECT_FALSE(s.decoder.IsInVocabulary(AndroidDecoder::kDynamicLms, gone)) << gone;
  }
  EXPECT_TRUE(s.decoder.IsInVocabulary(AndroidDecoder::kDynamicLms, "d"));
  s.Take();
  LogCapture log;
  // An unknown name fails at both halves, taking the model out and pruning it, with a line for
  // each. The result is 0, the same as when a known model needs no pruning, so only the log tells
  // the two apart.
  EXPECT_EQ(s.decoder.PruneDynamicLmIfNeeded(s.dir.File("unknown")), 0);
  EXPECT_EQ(s.Take(), kNothing);
  EXPECT_THAT(log.TextsAt(kError),
              ElementsAre(EndsWith("Cannot deactivate dynamic LM: " + s.dir.File("unknown") + "\n"),
                          EndsWith("Cannot prune: unknown lm_filename: " + s.dir.File("unknown") +
                                   "\n")));
}

TEST(DynamicLmTest, ClearDynamicLmWritesAnEmptyModel) {
  Service s;
  const std::string path = s.dir.File("user.dlm");
  ASSERT_TRUE(s.decoder.LoadOrCreateDynamicLm(path, true));
  s.decoder.AddOrIncrementTerm(path, "word", "", 1, 1);
  ASSERT_TRUE(s.decoder.FlushDynamicLm(path));
  s.Take();
  // Unlike adding a term, clearing writes the file at once, so no flush comes before the size
  // check.
  s.decoder.ClearDynamicLm(path);
  EXPECT_EQ(s.Take(), kTwoRebuilds);
  EXPECT_EQ(ReadFile(path).size(), 286u);
  EXPECT_FALSE(s.decoder.IsInVocabulary(AndroidDecoder::kDynamicLms, "word"));
  // An unknown name gets a file and an active empty model.
  const std::string other = s.dir.File("other.dlm");
  LogCapture log;
  // The failure to deactivate a model that was never loaded is logged but does not end the call,
  // which goes on to create the file and the model.
  s.decoder.ClearDynamicLm(other);
  EXPECT_EQ(ReadFile(other).size(), 286u);
  s.decoder.AddOrIncrementTerm(other, "word", "", 1, 1);
  EXPECT_EQ(s.decoder.GetNgramCountInDynamicLm(other, "word", ""), 1);
  EXPECT_THAT(log.TextsAt(kError),
              ElementsAre(EndsWith("Cannot deactivate dynamic LM: " + other + "\n")));
}

TEST(DynamicLmTest, FlushAndLookupErrors) {
  Service s;
  LogCapture log;
  const std::string unknown = s.dir.File("unknown");
  EXPECT_FALSE(s.decoder.FlushDynamicLm(unknown));
  // A count of 0 is returned for an unknown model as well as for an unknown word; only the log
  // line tells them apart.
  EXPECT_EQ(s.decoder.GetNgramCountInDynamicLm(unknown, "a", ""), 0);
  EXPECT_THAT(log.TextsAt(kError),
              ElementsAre(EndsWith("Cannot flush: unknown lm_filename: " + unknown + "\n"),
                          EndsWith("Cannot lookup term: no LM with name " + unknown + "\n")));
  EXPECT_EQ(s.Take(), kNothing);
}

TEST(DynamicLmTest, VocabularySelectors) {
  Service s;
  ASSERT_TRUE(InstallStatic(&s.decoder));
  const std::string path = s.dir.File("user.dlm");
  ASSERT_TRUE(s.decoder.LoadOrCreateDynamicLm(path, true));
  s.decoder.AddOrIncrementTerm(path, "learned", "", 1, 1);
  struct Case {
    int32_t selector;
    bool is_static;
    bool is_learned;
  };
  // The selectors are plain values, not bits to combine: 1 covers both kinds, 2 the learned words
  // and 3 the static ones. Values outside that range match nothing and do not fail.
  for (const Case& c : {Case{1, true, true}, Case{2, false, true}, Case{3, true, false},
                        Case{0, false, false}, Case{4, false, false}}) {
    EXPECT_EQ(s.decoder.IsInVocabulary(c.selector, "static"), c.is_static) << c.selector;
    EXPECT_EQ(s.decoder.IsInVocabulary(c.selector, "learned"), c.is_learned) << c.selector;
  }
}

TEST(DynamicLmTest, WeightsFromTheStaticModelsProperties) {
  // Scores are logarithms, so exp(x - y) is the quotient of two probabilities. "x" is known only
  // to alpha and "y" only to beta, each learned once, so everything but the weights cancels and
  // the result is alpha's weight divided by beta's.
  const auto ratio = [](const std::vector<std::pair<std::string, float>>& properties) {
    Service s;
    LoudsLmParams params;
    for (const auto& p : properties) {
      ::keyboard::lm::DynamicLmProperties* entry = params.add_dynamic_lm_properties();
      entry->set_name_substring(p.first);
      entry->set_weight(p.second);
    }
    EXPECT_TRUE(InstallStatic(&s.decoder, params));
    const std::string alpha = s.dir.File("alpha.dlm"), beta = s.dir.File("beta.dlm");
    EXPECT_TRUE(s.decoder.LoadOrCreateDynamicLm(alpha, true));
    EXPECT_TRUE(s.decoder.LoadOrCreateDynamicLm(beta, true));
    // Learned alike, so only the weights tell the words apart.
    s.decoder.AddOrIncrementTerm(alpha, "x", "", 1, 1);
    s.decoder.AddOrIncrementTerm(beta, "y", "", 1, 1);
    return std::exp(s.Score("x") - s.Score("y"));
  };
  EXPECT_NEAR(ratio({}), 1.0f, 1e-4) << "both take dynamic_lm_weight";
  // The entry that matches neither file is passed over. Beta has no entry of its own and falls
  // back to the default weight of 0.2, so the ratio is 10.
  EXPECT_NEAR(ratio({{"nothing", 5.0f}, {"alpha", 2.0f}}), 2.0f / 0.2f, 1e-3);
  // Two entries match alpha, and the first in the list wins, not the longer one: 2.0 / 0.5 = 4,
  // where the second would have given 8.
  EXPECT_NEAR(ratio({{"alpha", 2.0f}, {"alpha.dlm", 4.0f}, {"beta", 0.5f}}), 4.0f, 1e-3);
  // The first entry already applies to both files, so the 9.0 meant for beta is not reached: 3 / 3
  // = 1.
  EXPECT_NEAR(ratio({{"", 3.0f}, {"beta", 9.0f}}), 1.0f, 1e-4) << "the empty name matches all";
}

// A bad weight in a model file takes out only the model it names: the static
// model and the other dynamic model still score, and the left-out model's
// words stay in the vocabulary.
TEST(DynamicLmTest, ANegativeWeightLeavesOutOnlyItsModel) {
  Service s;
  LoudsLmParams params;
  ::keyboard::lm::DynamicLmProperties* entry = params.add_dynamic_lm_properties();
  entry->set_name_substring("alpha");
  entry->set_weight(-0.1f);
  ASSERT_TRUE(InstallStatic(&s.decoder, params));
  const std::string alpha = s.dir.File("alpha.dlm"), beta = s.dir.File("beta.dlm");
  ASSERT_TRUE(s.decoder.LoadOrCreateDynamicLm(alpha, true));
  // Capturing starts after alpha is loaded, so the one expected line belongs to the rebuild for
  // beta, in which alpha is model 1.
  LogCapture log;
  ASSERT_TRUE(s.decoder.LoadOrCreateDynamicLm(beta, true));
  // Static model 0, then alpha and beta.
  EXPECT_THAT(log.TextsAt(kError),
              ElementsAre(EndsWith("Interpolation weight -0.1 of model 1 is negative or not "
                                   "finite; the model is left out\n")));
  s.decoder.AddOrIncrementTerm(alpha, "x", "", 1, 1);
  s.decoder.AddOrIncrementTerm(beta, "y", "", 1, 1);
  EXPECT_TRUE(std::isfinite(s.Score("static")));
  EXPECT_TRUE(std::isfinite(s.Score("y")));
  // Only the left-out model knows "x", so no probability remains for it, and the logarithm of zero
  // is minus infinity.
  EXPECT_EQ(s.Score("x"), -std::numeric_limits<float>::infinity());
  EXPECT_TRUE(s.decoder.IsInVocabulary(AndroidDecoder::kDynamicLms, "x"));
}

TEST(DynamicLmTest, ClearLmsDeletesModelsUnsaved) {
  Service s;
  LoudsLmParams params;
  ::keyboard::lm::DynamicLmProperties* entry = params.add_dynamic_lm_properties();
  entry->set_name_substring("alpha");
  entry->set_weight(2.0f);
  ASSERT_TRUE(InstallStatic(&s.decoder, params));
  const std::string alpha = s.dir.File("alpha.dlm"), beta = s.dir.File("beta.dlm");
  ASSERT_TRUE(s.decoder.LoadOrCreateDynamicLm(alpha, true));
  s.decoder.AddOrIncrementTerm(alpha, "x", "", 1, 1);
  ASSERT_TRUE(s.decoder.FlushDynamicLm(alpha));
  s.decoder.AddOrIncrementTerm(alpha, "unsaved", "", 1, 1);
  // Taken after "unsaved" was added but not flushed. If ClearLms saved the models on the way out,
  // the bytes would differ from these.
  const std::string saved = ReadFile(alpha);
  s.decoder.ClearLms();
  EXPECT_FALSE(s.decoder.IsInVocabulary(AndroidDecoder::kStaticAndDynamicLms, "x"));
  EXPECT_FALSE(s.decoder.IsInVocabulary(AndroidDecoder::kStaticAndDynamicLms, "static"));
  EXPECT_EQ(ReadFile(alpha), saved);
  // Loaded again, the model is weighted by the properties of the static
  // model installed before the clear.
  ASSERT_TRUE(s.decoder.LoadOrCreateDynamicLm(alpha, true));
  ASSERT_TRUE(s.decoder.LoadOrCreateDynamicLm(beta, true));
  s.decoder.AddOrIncrementTerm(beta, "y", "", 1, 1);
  EXPECT_TRUE(s.decoder.IsInVocabulary(AndroidDecoder::kDynamicLms, "x"));
  EXPECT_FALSE(s.decoder.IsInVocabulary(AndroidDecoder::kDynamicLms, "unsaved"));
  // Alpha came back from its file with "x" alone, and beta learned "y" the same way, so the
  // quotient is again that of the weights: 2.0 from the property against the default 0.2. Had the
  // clear dropped the properties, it would be 1.
  EXPECT_NEAR(std::exp(s.Score("x") - s.Score("y")), 2.0f / 0.2f, 1e-3);
}

}  // namespace
}  // namespace android
}  // namespace decoder
}  // namespace keyboard
