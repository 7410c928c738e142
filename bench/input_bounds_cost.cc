// What the largest accepted input costs through the service: taps, literals
// and gestures built to be hard for the search, each decoded by the service
// with its own parameters over the unigram model of the committed word
// counts (as `arpa_to_louds --word_counts --prefix_logps` builds it).
//
//   input_bounds_cost                 every case at its bound and one past
//   input_bounds_cost --sizes=64,128  every case at the sizes given
//   input_bounds_cost --case=NAME     only the cases whose name starts so
//   input_bounds_cost --cold          each session made by the decode measured
//   input_bounds_cost --tiny          a small model and tiny inputs (CI)
//
// Each case runs in a child process forked after the set-up, so that its
// memory figure is its own: the peak resident size during its first decode
// above the resident size before it (the peak is reset through
// /proc/self/clear_refs, after the free heap is handed back). Times are the
// first decode and the median of the later ones, each later one moved by a
// pixel (a literal: after another context) so that the session starts over
// rather than continuing the input it already holds.

#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/word-counts-file.h"
#include "inputmethod/keyboard/decoder/android/android-decoder.h"
#include "inputmethod/keyboard/decoder/internal/keyboard.h"
#include "inputmethod/keyboard/lm/louds/writer/arpa-to-louds.h"
#include "inputmethod/keyboard/lm/louds/writer/louds-model-writer.h"
#include "inputmethod/keyboard/lm/louds/writer/word-counts.h"
#include "mobile/base/input_limits.h"
#include "mobile/base/logging.h"
#include "platform/android/log_sink.h"
#include "testing/temp_file.h"

namespace {

using keyboard::decoder::DecoderResult;
using keyboard::decoder::Key;
using keyboard::decoder::KeyboardLayout;
using keyboard::decoder::android::AndroidDecoder;
namespace model_writer = keyboard::lm::louds::model_writer;

constexpr float kKeyWidth = 100.0f;
constexpr float kKeyHeight = 150.0f;

// One request to the service.
struct Input {
  bool literal_decode = false;  // DecodeLiteral, else DecodeTouch
  bool gesture = false;
  std::string literal;
  std::vector<int32_t> ids, xs, ys, times;

  void Add(float x, float y) {
    ids.push_back(0);
    xs.push_back(static_cast<int32_t>(std::lround(x)));
    ys.push_back(static_cast<int32_t>(std::lround(y)));
    times.push_back(static_cast<int32_t>(times.size()) * 10);
  }
};

struct Case {
  std::string name;
  // The layout the case is decoded on.
  std::function<KeyboardLayout()> layout;
  // The input of the given size (taps, code points or kept points).
  std::function<Input(int32_t size)> input;
  // The bound the size is measured against.
  int32_t bound;
};

KeyboardLayout Qwerty() {
  KeyboardLayout layout;
  keyboard::decoder::BuildQwertyLayout(kKeyWidth, kKeyHeight, &layout);
  return layout;
}

// A square grid of `count` keys typing a to z in turn: as many keys as a
// gesture may be decoded on.
KeyboardLayout Grid(int32_t count) {
  const int32_t side = static_cast<int32_t>(std::ceil(std::sqrt(static_cast<double>(count))));
  KeyboardLayout layout;
  layout.set_key_width(kKeyWidth);
  layout.set_key_height(kKeyHeight);
  layout.set_keyboard_width(side * kKeyWidth);
  layout.set_keyboard_height(side * kKeyHeight);
  for (int32_t i = 0; i < count; ++i) {
    Key* key = layout.add_keys();
    key->set_code('a' + i % 26);
    key->set_center_x((i % side) * kKeyWidth + kKeyWidth / 2);
    key->set_center_y((i / side) * kKeyHeight + kKeyHeight / 2);
    key->set_width(kKeyWidth);
    key->set_height(kKeyHeight);
  }
  return layout;
}

const Key& KeyOf(const KeyboardLayout& layout, char c) {
  for (const Key& key : layout.keys()) {
    if (key.code() == c) return key;
  }
  LOG(FATAL) << "no key for " << c;
  return layout.keys(0);
}

// Taps on the centres of the letters' keys, the letters repeated to `size`.
Input TapsOn(const std::string& letters, int32_t size) {
  const KeyboardLayout layout = Qwerty();
  Input in;
  for (int32_t i = 0; i < size; ++i) {
    const Key& key = KeyOf(layout, letters[i % letters.size()]);
    in.Add(key.center_x(), key.center_y());
  }
  return in;
}

// Taps half way between two neighbouring keys, the pairs in turn: every tap
// fits two letters equally.
Input TapsBetween(int32_t size) {
  const KeyboardLayout layout = Qwerty();
  const char* pairs = "erasthioun";
  Input in;
  for (int32_t i = 0; i < size; ++i) {
    const Key& a = KeyOf(layout, pairs[(2 * i) % 10]);
    const Key& b = KeyOf(layout, pairs[(2 * i + 1) % 10]);
    in.Add((a.center_x() + b.center_x()) / 2, (a.center_y() + b.center_y()) / 2);
  }
  return in;
}

// A fixed sequence of numbers in [0, 1).
struct Lcg {
  uint64_t state = 12345;
  double Next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) * 0x1.0p-53;
  }
};

// Taps anywhere on the keyboard.
Input TapsAnywhere(int32_t size) {
  Lcg random;
  Input in;
  for (int32_t i = 0; i < size; ++i) {
    in.Add(static_cast<float>(random.Next() * 10 * kKeyWidth),
           static_cast<float>(random.Next() * 3 * kKeyHeight));
  }
  return in;
}

// Taps where three keys meet (two of one row, one of the next): each fits
// three letters nearly equally.
Input TapsWhereThreeMeet(int32_t size) {
  Input in;
  for (int32_t i = 0; i < size; ++i) {
    const int32_t column = 1 + i % 7;
    in.Add(column * kKeyWidth + kKeyWidth, kKeyHeight);
  }
  return in;
}

Input Literal(const std::string& unit, int32_t size) {
  Input in;
  in.literal_decode = true;
  for (int32_t i = 0; i < size; ++i) in.literal += unit;
  return in;
}

Input LiteralText(const std::string& text, int32_t size) {
  Input in;
  in.literal_decode = true;
  for (int32_t i = 0; i < size; ++i) in.literal += text[i % text.size()];
  return in;
}

// A stroke through the corners given, in turn, sampled every `spacing`
// units (above the resampling step, so that every sample is kept) until it
// has `size` samples.
Input Stroke(const std::vector<std::pair<float, float>>& corners, int32_t size,
             float spacing) {
  Input in;
  in.gesture = true;
  in.Add(corners[0].first, corners[0].second);
  size_t next = 1;
  float x = corners[0].first, y = corners[0].second;
  while (static_cast<int32_t>(in.xs.size()) < size) {
    const auto& to = corners[next % corners.size()];
    const float dx = to.first - x, dy = to.second - y;
    const float d = std::sqrt(dx * dx + dy * dy);
    if (d < spacing) {
      ++next;
      continue;
    }
    x += dx / d * spacing;
    y += dy / d * spacing;
    in.Add(x, y);
  }
  return in;
}

// Zigzag between far corners of the layout.
Input Zigzag(const KeyboardLayout& layout, int32_t size) {
  const float w = layout.keyboard_width(), h = layout.keyboard_height();
  return Stroke({{kKeyWidth / 2, kKeyHeight / 2},
                 {w - kKeyWidth / 2, h - kKeyHeight / 2},
                 {w - kKeyWidth / 2, kKeyHeight / 2},
                 {kKeyWidth / 2, h - kKeyHeight / 2}},
                size, 30.0f);
}

// Back and forth between two neighbouring keys.
Input ShortZigzag(const KeyboardLayout& layout, int32_t size) {
  const Key& a = KeyOf(layout, 't');
  const Key& b = KeyOf(layout, 'h');
  return Stroke({{a.center_x(), a.center_y()}, {b.center_x(), b.center_y()}}, size, 30.0f);
}

// Through the letters of a text in turn.
Input Through(const KeyboardLayout& layout, const std::string& text, int32_t size) {
  std::vector<std::pair<float, float>> corners;
  for (char c : text) {
    const Key& key = KeyOf(layout, c);
    corners.push_back({key.center_x(), key.center_y()});
  }
  return Stroke(corners, size, 30.0f);
}

// A random walk of steps above the resampling step, turning and pausing
// at random, within the layout.
Input RandomWalk(const KeyboardLayout& layout, int32_t size) {
  Lcg random;
  Input in;
  in.gesture = true;
  float x = layout.keyboard_width() / 2, y = layout.keyboard_height() / 2;
  int32_t time = 0;
  while (static_cast<int32_t>(in.xs.size()) < size) {
    in.ids.push_back(0);
    in.xs.push_back(static_cast<int32_t>(x));
    in.ys.push_back(static_cast<int32_t>(y));
    in.times.push_back(time);
    time += random.Next() < 0.3 ? 400 : 10;
    const double angle = random.Next() * 2 * M_PI;
    // Turned back at the edges, so that every step is kept.
    const float dx = 40.0f * static_cast<float>(std::cos(angle));
    const float dy = 40.0f * static_cast<float>(std::sin(angle));
    x += x + dx < 0.0f || x + dx > layout.keyboard_width() ? -dx : dx;
    y += y + dy < 0.0f || y + dy > layout.keyboard_height() ? -dy : dy;
  }
  return in;
}

const char kText[] =
    "thequickbrownfoxjumpsoverthelazydogandkeepsonrunningthroughtheforestuntilnight";

// The kept points a gesture may have on a layout of `keys` keys.
int32_t GestureBound(int32_t keys) {
  const uint64_t by_scores =
      input_limits::kMaxGestureSegmentScores / (static_cast<uint64_t>(keys) * keys);
  return static_cast<int32_t>(
      std::min<uint64_t>(by_scores, static_cast<uint64_t>(input_limits::kMaxKeptGesturePoints)));
}

std::vector<Case> Cases() {
  const int32_t taps = input_limits::kMaxKeptTaps;
  const int32_t letters = static_cast<int32_t>(input_limits::kMaxLiteralCodepoints);
  std::vector<Case> cases = {
      {"taps_one_key", Qwerty, [](int32_t n) { return TapsOn("e", n); }, taps},
      {"taps_alternating", Qwerty, [](int32_t n) { return TapsOn("qp", n); }, taps},
      {"taps_all_keys", Qwerty,
       [](int32_t n) { return TapsOn("qwertyuiopasdfghjklzxcvbnm", n); }, taps},
      {"taps_between_keys", Qwerty, TapsBetween, taps},
      {"taps_anywhere", Qwerty, TapsAnywhere, taps},
      {"taps_where_three_meet", Qwerty, TapsWhereThreeMeet, taps},
      {"taps_text", Qwerty, [](int32_t n) { return TapsOn(kText, n); }, taps},
      {"taps_with_literal", Qwerty,
       [](int32_t n) {
         Input in = TapsBetween(n);
         in.literal = std::string(n, 'e');
         return in;
       },
       taps},
      {"literal_one_letter", Qwerty, [](int32_t n) { return Literal("e", n); }, letters},
      {"literal_alternating", Qwerty, [](int32_t n) { return LiteralText("ab", n); }, letters},
      {"literal_text", Qwerty, [](int32_t n) { return LiteralText(kText, n); }, letters},
      {"literal_no_key", Qwerty, [](int32_t n) { return Literal("\xe4\xb8\xad", n); }, letters},
      {"literal_capitals", Qwerty, [](int32_t n) { return Literal("E", n); }, letters},
      {"gesture_zigzag_qwerty", Qwerty, [](int32_t n) { return Zigzag(Qwerty(), n); },
       GestureBound(26)},
      {"gesture_two_keys_qwerty", Qwerty, [](int32_t n) { return ShortZigzag(Qwerty(), n); },
       GestureBound(26)},
      {"gesture_random_walk_qwerty", Qwerty,
       [](int32_t n) { return RandomWalk(Qwerty(), n); }, GestureBound(26)},
      {"gesture_text_qwerty", Qwerty, [](int32_t n) { return Through(Qwerty(), kText, n); },
       GestureBound(26)},
  };
  // Larger layouts, up to as many keys as a layout may have.
  for (int32_t keys : {40, 64, 100, 256, input_limits::kMaxKeysPerLayout}) {
    cases.push_back({"gesture_zigzag_" + std::to_string(keys) + "_keys",
                     [keys]() { return Grid(keys); },
                     [keys](int32_t n) { return Zigzag(Grid(keys), n); }, GestureBound(keys)});
    cases.push_back({"gesture_random_walk_" + std::to_string(keys) + "_keys",
                     [keys]() { return Grid(keys); },
                     [keys](int32_t n) { return RandomWalk(Grid(keys), n); },
                     GestureBound(keys)});
  }
  return cases;
}

// Refusals are expected one past each bound: they are counted, not shown.
int error_lines = 0;
void CountingSink(int prio, const char*, const char*) {
  if (prio >= 6) ++error_lines;
}

// From /proc/self/status, in kB.
int64_t StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const size_t length = strlen(field);
  while (std::getline(status, line)) {
    if (line.compare(0, length, field) == 0 && line[length] == ':') {
      return std::atoll(line.c_str() + length + 1);
    }
  }
  return -1;
}

void ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

size_t Decode(AndroidDecoder* service, const Input& in, int32_t shift) {
  std::vector<DecoderResult> results;
  if (in.literal_decode) {
    // A literal cannot be moved: the context changes instead.
    service->DecodeLiteral(in.literal, shift % 2 == 0 ? "" : "the", false, &results);
  } else {
    std::vector<int32_t> xs = in.xs;
    for (int32_t& x : xs) x += shift % 2;
    service->DecodeTouch(in.literal, "", in.gesture, false, in.ids, xs, in.ys, in.times, false,
                         &results);
  }
  return results.size();
}

double Milliseconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Runs in the child: one line of figures.
void Measure(AndroidDecoder* service, const Case& c, int32_t size, int repeats, bool cold) {
  service->SetKeyboardLayout(c.layout());
  const Input in = c.input(size);
  if (!cold) Decode(service, Literal("a", 1), 1);  // makes the session for this layout
  // Heap the set-up freed would hide what the decode takes.
  malloc_trim(0);
  ResetPeak();
  const int64_t before = StatusKb("VmRSS");
  error_lines = 0;
  auto start = std::chrono::steady_clock::now();
  const size_t results = Decode(service, in, 0);
  const double first = Milliseconds(std::chrono::steady_clock::now() - start);
  const int64_t peak = StatusKb("VmHWM");
  const int errors = error_lines;
  std::vector<double> later;
  for (int r = 1; r <= repeats; ++r) {
    start = std::chrono::steady_clock::now();
    Decode(service, in, r);
    later.push_back(Milliseconds(std::chrono::steady_clock::now() - start));
  }
  std::sort(later.begin(), later.end());
  const double median = later.empty() ? first : later[later.size() / 2];
  printf("%-28s %6d %-9s %10.2f %10.2f %10.1f %8zu %7d\n", c.name.c_str(), size,
         size <= c.bound ? "accepted" : "past", first, median,
         static_cast<double>(peak - before) / 1024.0, results, errors);
  fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  bool tiny = false;
  bool cold = false;
  std::string only;
  std::vector<int32_t> sizes;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--tiny") == 0) {
      tiny = true;
    } else if (strcmp(argv[i], "--cold") == 0) {
      cold = true;
    } else if (strncmp(argv[i], "--case=", 7) == 0) {
      only = argv[i] + 7;
    } else if (strncmp(argv[i], "--sizes=", 8) == 0) {
      std::istringstream list(argv[i] + 8);
      std::string item;
      while (std::getline(list, item, ',')) sizes.push_back(std::atoi(item.c_str()));
    } else {
      fprintf(stderr, "usage: %s [--tiny] [--cold] [--case=PREFIX] [--sizes=N,M,...]\n", argv[0]);
      return 2;
    }
  }

  const std::vector<model_writer::WordCount> words =
      bench_data::ReadWordCountsFile(bench_data::DefaultWordCountsPath(), tiny ? 500 : 0);
  std::istringstream arpa(model_writer::WordCountsArpa(words));
  model_writer::ArpaOptions options;
  options.prefix_logps = true;
  model_writer::ModelImage image;
  std::string error;
  CHECK(model_writer::ArpaToModel(arpa, options, &image, nullptr, &error)) << error;
  const testing_support::TempFile file(model_writer::SerializeModel(image));

  AndroidDecoder service(AndroidDecoder::DefaultServiceParams());
  CHECK(keyboard::decoder::android::LoadLoudsLmFromFile(&service, "main", file.path()));
  android_log::SetSink(CountingSink);

  printf("%zu words; bounds: %d taps, %llu literal code points, %d gesture points, %llu "
         "segment scores, %d keys\n",
         words.size(), input_limits::kMaxKeptTaps,
         static_cast<unsigned long long>(input_limits::kMaxLiteralCodepoints),
         input_limits::kMaxKeptGesturePoints,
         static_cast<unsigned long long>(input_limits::kMaxGestureSegmentScores),
         input_limits::kMaxKeysPerLayout);
  printf("%-28s %6s %-9s %10s %10s %10s %8s %7s\n", "case", "size", "", "first ms",
         "median ms", "peak MB", "results", "errors");
  fflush(stdout);
  for (const Case& c : Cases()) {
    if (c.name.compare(0, only.size(), only) != 0) continue;
    std::vector<int32_t> case_sizes = sizes;
    if (case_sizes.empty()) case_sizes = tiny ? std::vector<int32_t>{4} : std::vector<int32_t>{
                                                     c.bound, c.bound + 1};
    for (int32_t size : case_sizes) {
      const pid_t child = fork();
      CHECK(child >= 0);
      if (child == 0) {
        Measure(&service, c, size, tiny ? 1 : 5, cold);
        _exit(0);
      }
      int status = 0;
      CHECK(waitpid(child, &status, 0) == child);
      CHECK(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name << " " << size;
    }
  }
  return 0;
}
