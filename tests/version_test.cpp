// The version a host can ask for: the header's macros, ItdbVersion(), the
// project's version, the symbol map's newest node and the CLI's --version
// are one number.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "itunesdb.h"
#include "support/cli_runner.h"
#include "support/test_support.h"

namespace itdb::test {
namespace {

TEST(Version, HeaderLibraryProjectMapAndCliAgree) {
    const std::string fromMacros = std::to_string(ITUNESDB_VERSION_MAJOR) + "." +
                                   std::to_string(ITUNESDB_VERSION_MINOR) + "." +
                                   std::to_string(ITUNESDB_VERSION_PATCH);
    EXPECT_EQ(fromMacros, ITDB_LIBRARY_VERSION) << "the header's macros and the project's version";
    EXPECT_EQ(std::string(ItdbVersion()), ITDB_LIBRARY_VERSION);
    EXPECT_EQ(ITUNESDB_VERSION_NUMBER,
              ITUNESDB_VERSION_MAJOR * 1000000 + ITUNESDB_VERSION_MINOR * 1000 + ITUNESDB_VERSION_PATCH);
    static_assert(ITUNESDB_VERSION_MINOR < 1000 && ITUNESDB_VERSION_PATCH < 1000, "the number keeps them apart");

    // A release that adds symbols adds a node of its own version: the
    // newest node is the version's MAJOR.MINOR.
    const std::string map = ReadFile(std::string(ITDB_SOURCE_DIR) + "/src/itunesdb.map");
    std::string newest;
    const std::regex node("ITUNESDB_([0-9]+\\.[0-9]+) \\{");
    for (std::sregex_iterator it(map.begin(), map.end(), node), end; it != end; ++it) newest = (*it)[1].str();
    EXPECT_EQ(newest, std::to_string(ITUNESDB_VERSION_MAJOR) + "." + std::to_string(ITUNESDB_VERSION_MINOR));

    const ProgramResult cli = RunCli({"--version"});
    EXPECT_EQ(cli.status, 0);
    EXPECT_EQ(cli.out, "itdb2m3u " + fromMacros + "\n");
}

}  // namespace
}  // namespace itdb::test
