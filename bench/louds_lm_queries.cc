// Scores a file of trigram queries ("w1 w2 w3" a line) against a static
// model a given number of passes, for instruction counts: two runs that
// differ only in the passes leave the queries' own cost.
//
//   louds_lm_queries MODEL QUERIES PASSES text|ids [COUNT]
//
// text: context ids of w1 w2, w3 scored as text; ids: the three words' ids
// as context, no terms. Everything is prepared before the passes. Prints a
// digest of every answer's bits, so that two builds can be held to the same
// results.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "inputmethod/keyboard/lm/louds/louds-lm.h"

namespace {

using keyboard::lm::LoudsLmParams;
using keyboard::lm::louds::LoudsLm;

struct Query {
  std::vector<uint16_t> context;
  std::string word;
  std::vector<StringPiece> terms;
};

int Usage() {
  std::fprintf(stderr, "usage: louds_lm_queries MODEL QUERIES PASSES text|ids [COUNT]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || argc > 6) return Usage();
  const std::string model = argv[1];
  const int passes = std::atoi(argv[3]);
  const std::string kind = argv[4];
  if (passes < 0 || (kind != "text" && kind != "ids")) return Usage();
  const long count = argc == 6 ? std::atol(argv[5]) : -1;

  std::ifstream size_probe(model, std::ios::binary | std::ios::ate);
  if (!size_probe) {
    std::fprintf(stderr, "cannot open %s\n", model.c_str());
    return 1;
  }
  LoudsLm lm{LoudsLmParams()};
  if (!lm.MapFromFile(model, 0, static_cast<int32_t>(size_probe.tellg()))) return 1;

  std::ifstream in(argv[2]);
  std::vector<Query> queries;
  std::string line;
  while ((count < 0 || static_cast<long>(queries.size()) < count) && std::getline(in, line)) {
    std::istringstream fields(line);
    std::string w1, w2, w3;
    if (!(fields >> w1 >> w2 >> w3)) continue;
    Query q;
    if (kind == "text") {
      q.context = lm.GetTermIds({w1, w2});
      q.word = w3;
    } else {
      q.context = lm.GetTermIds({w1, w2, w3});
    }
    queries.push_back(std::move(q));
  }
  // Pointing into the queries' own words once they no longer move.
  for (Query& q : queries) {
    if (kind == "text") q.terms.push_back(StringPiece(q.word));
  }

  uint64_t digest = 0;
  long scored = 0;
  for (int pass = 0; pass < passes; ++pass) {
    for (const Query& q : queries) {
      float log_prob = 0.0f;
      const bool ok = lm.GetLogProb(q.context, q.terms, &log_prob);
      uint32_t bits;
      std::memcpy(&bits, &log_prob, sizeof(bits));
      digest = digest * 1000003u + (ok ? bits : 0x7FC00001u);
      scored += ok;
    }
  }
  std::printf("%zu queries, %d passes, %ld scored, digest %016llx\n", queries.size(), passes,
              scored, static_cast<unsigned long long>(digest));
  return 0;
}
