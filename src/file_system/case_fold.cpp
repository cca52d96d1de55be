/*
 * Folds one character by binary search in kCaseFolds, which must stay sorted by from; a character
 * without an entry comes back unchanged.
 */
#include "case_fold.h"

#include <algorithm>
#include <iterator>

#include "case_fold_table.h"

namespace itdb {

char32_t SimpleCaseFold(char32_t c) {
    const auto *end = std::end(kCaseFolds);
    const auto *at = std::lower_bound(std::begin(kCaseFolds), end, c,
                                      [](const CaseFoldPair &pair, char32_t key) { return pair.from < key; });
    return at != end && at->from == c ? static_cast<char32_t>(at->to) : c;
}

}  // namespace itdb
