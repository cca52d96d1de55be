// A player's database directory for tests: the database, the player's own
// files beside it, and what an open of it logged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "itunesdb.h"
#include "support/chunk_builder.h"
#include "support/test_support.h"

namespace itdb::test {

// A player's database directory: the database, and beside it whatever
// files a test writes there.
class PlayerDirectory {
public:
    explicit PlayerDirectory(const ChunkBuilder &database);
    // The same in a directory of its own under parent.
    PlayerDirectory(const ChunkBuilder &database, const std::filesystem::path &parent);
    void Write(const std::string &name, const std::vector<std::uint8_t> &bytes) const;
    void Write(const std::string &name, const ChunkBuilder &file) const { Write(name, file.Bytes()); }
    std::string Database() const { return dir_.File("iTunesDB"); }
    std::string Path() const { return dir_.Path().string(); }

private:
    TempDir dir_;
};

// The messages logged, without their "itunesdb(N): " and with the
// directory's path as "DIR".
std::vector<std::string> LoggedIn(const LogCapture &log, const PlayerDirectory &dir);

// Options of an open that reads the database alone.
ItdbOpenOptions DatabaseOnlyOptions();
// Options of an open that reads the player's files too and fills report,
// which it empties and sizes first.
ItdbOpenOptions OptionsReportingTo(ItdbOpenReport &report);

}  // namespace itdb::test
