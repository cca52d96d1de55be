// The sample database (examples/sample.itdb) as a player's mount point, for
// the tests of the command-line host that read one.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace itdb::test {

// Where the sample's music tracks are on the player, in track-list order.
extern const std::vector<std::string> kSampleMusic;

// A player's tree at mount: the sample as iPod_Control/iTunes/iTunesDB and
// at each music track's path a file of sizes[i] bytes of its own (each
// file's differ), or an empty file where sizes is empty. Returns mount.
std::string MakePlayer(const std::string &mount, const std::vector<std::size_t> &sizes = {});

}  // namespace itdb::test
