// The load of a static model in a fresh process: each load runs in a newly
// started copy of this program, whose heap has never been touched, so the
// time and the page faults include getting the load's tables from the
// kernel (a warm-heap benchmark reuses pages and hides that).
//
//   louds_lm_cold_load [--runs N] [--scales 1,10]
//       builds the synthetic models (scale 1: 65,000 words and 1,065,000
//       n-grams; scale s: s times the n-grams), then loads each N times, the
//       models alternating, and prints the medians;
//   louds_lm_cold_load --write PREFIX [--scales 1,10]
//       writes the models to PREFIX<scale>.model;
//   louds_lm_cold_load --load PATH
//       maps PATH with every check and prints "<nanoseconds> <minor faults>"
//       of the load alone.

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "inputmethod/keyboard/lm/louds/louds-lm.h"
#include "inputmethod/keyboard/lm/louds/writer/louds-model-writer.h"
#include "testing/temp_file.h"

extern char** environ;

namespace {

using keyboard::lm::LoudsLmParams;
using keyboard::lm::louds::LoudsLm;
namespace model_writer = keyboard::lm::louds::model_writer;

constexpr int kWords = 65000;
constexpr int kNgrams = 1065000;

int64_t Nanoseconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

long MinorFaults() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

int LoadOnce(const char* path) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  const int64_t bytes = file ? static_cast<int64_t>(file.tellg()) : -1;
  if (bytes < 0) {
    std::fprintf(stderr, "cannot open %s\n", path);
    return 1;
  }
  std::unique_ptr<LoudsLm> lm(new LoudsLm(LoudsLmParams()));
  const long faults = MinorFaults();
  const int64_t start = Nanoseconds();
  const bool ok = lm->MapFromFile(path, 0, static_cast<int32_t>(bytes));
  const int64_t elapsed = Nanoseconds() - start;
  const long faulted = MinorFaults() - faults;
  if (!ok) return 1;
  std::printf("%lld %ld\n", static_cast<long long>(elapsed), faulted);
  return 0;
}

std::vector<int> ParseScales(const std::string& text) {
  std::vector<int> scales;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) scales.push_back(std::atoi(item.c_str()));
  return scales;
}

std::string BuildModel(int scale) {
  return model_writer::BuildSyntheticModel(kWords, kNgrams * scale).bytes;
}

// One load in a new process: its time and faults.
bool LoadInChild(const std::string& path, int64_t* nanoseconds, long* faults) {
  int out[2];
  if (pipe(out) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  // This program, named before the spawn so that the child is no other.
  static const std::string self = [] {
    char buffer[4096];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    return std::string(buffer, length > 0 ? static_cast<size_t>(length) : 0);
  }();
  char* argv[] = {const_cast<char*>("louds_lm_cold_load"), const_cast<char*>("--load"),
                  const_cast<char*>(path.c_str()), nullptr};
  pid_t pid;
  const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    return false;
  }
  char text[64] = {0};
  size_t filled = 0;
  for (ssize_t got; filled + 1 < sizeof(text) &&
                    (got = read(out[0], text + filled, sizeof(text) - 1 - filled)) > 0;) {
    filled += static_cast<size_t>(got);
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  long long ns = 0;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
         std::sscanf(text, "%lld %ld", &ns, faults) == 2 && (*nanoseconds = ns, true);
}

template <typename T>
T Median(std::vector<T> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 21;
  std::string scales_text = "1,10";
  std::string write_prefix;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--load" && i + 1 < argc) return LoadOnce(argv[i + 1]);
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--scales" && i + 1 < argc) {
      scales_text = argv[++i];
    } else if (arg == "--write" && i + 1 < argc) {
      write_prefix = argv[++i];
    } else {
      std::fprintf(stderr, "unknown argument %s\n", arg.c_str());
      return 2;
    }
  }
  const std::vector<int> scales = ParseScales(scales_text);
  if (!write_prefix.empty()) {
    for (int scale : scales) {
      const std::string path = write_prefix + std::to_string(scale) + ".model";
      std::ofstream(path, std::ios::binary) << BuildModel(scale);
    }
    return 0;
  }
  std::vector<std::unique_ptr<testing_support::TempFile>> files;
  for (int scale : scales) files.emplace_back(new testing_support::TempFile(BuildModel(scale)));
  std::vector<std::vector<int64_t>> times(scales.size());
  std::vector<std::vector<long>> faults(scales.size());
  for (int run = 0; run < runs; ++run) {
    for (size_t m = 0; m < scales.size(); ++m) {
      int64_t ns;
      long faulted;
      if (!LoadInChild(files[m]->path(), &ns, &faulted)) {
        std::fprintf(stderr, "load of scale %d failed\n", scales[m]);
        return 1;
      }
      times[m].push_back(ns);
      faults[m].push_back(faulted);
    }
  }
  for (size_t m = 0; m < scales.size(); ++m) {
    std::printf("scale %2d: %.3f ms, %ld minor faults (medians of %d fresh processes)\n",
                scales[m], static_cast<double>(Median(times[m])) / 1e6, Median(faults[m]), runs);
  }
  return 0;
}
