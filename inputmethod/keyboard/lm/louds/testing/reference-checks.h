// The load-time trie checks as first written, bit by bit and child by child,
// kept so that tests can hold the word-at-a-time checks to the same verdicts.
#ifndef INPUTMETHOD_KEYBOARD_LM_LOUDS_TESTING_REFERENCE_CHECKS_H_
#define INPUTMETHOD_KEYBOARD_LM_LOUDS_TESTING_REFERENCE_CHECKS_H_

#include <cstdint>
#include <string>

#include "inputmethod/keyboard/lm/louds/louds-lexicon.h"
#include "inputmethod/keyboard/lm/louds/louds-lm.h"
#include "inputmethod/keyboard/lm/louds/marisa-io.h"

namespace keyboard {
namespace lm {
namespace louds {
namespace reference {

// BitVector::Consume from a Mapper, bit by bit: whether the serialised bit
// vector there consumes, its counts, rank records and samples agreeing with
// its units.
bool ConsumesAsBitVector(Mapper* mapper);

// LoudsLexicon::TrieFollowsRules.
bool LexiconTrieFollowsRules(const LoudsLexicon::Trie& trie);

// LoudsLm::CheckNgramTrie.
bool CheckNgramTrie(const LoudsLm::NgramTrie& trie, const LoudsLexicon& lexicon,
                    uint32_t* num_unigrams, std::string* error);

}  // namespace reference
}  // namespace louds
}  // namespace lm
}  // namespace keyboard

#endif  // INPUTMETHOD_KEYBOARD_LM_LOUDS_TESTING_REFERENCE_CHECKS_H_
