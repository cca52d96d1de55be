// The real 3rd/4th-generation shuffle pair in a player's tree, with a
// tagged file at each of its paths and no database, for tests of what is
// read from it.
#pragma once

#include <filesystem>

#include "support/test_support.h"

namespace itdb::test {

// Below tmp: Shuffle/iPod_Control/iTunes/{iTunesSD,iTunesStats} and the
// files; track i titled "Song i", by "Artist i%3", on "Album". present is
// false (nothing made) when ../shared/realdb/shuffle/ is absent.
struct RealShuffleTree {
    TempDir tmp;
    std::filesystem::path mount = tmp.Path() / "Shuffle";
    bool present = false;

    RealShuffleTree();
};

}  // namespace itdb::test
