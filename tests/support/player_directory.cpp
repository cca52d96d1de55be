/*
 * Writes a database into a temporary directory, adds files beside it, and turns an open's log into
 * lines that depend neither on that directory's path nor on source lines.
 */
#include "support/player_directory.h"

#include <regex>

namespace itdb::test {

PlayerDirectory::PlayerDirectory(const ChunkBuilder &database) { database.WriteTo(Database()); }

PlayerDirectory::PlayerDirectory(const ChunkBuilder &database, const std::filesystem::path &parent) : dir_(parent) {
    database.WriteTo(Database());
}

void PlayerDirectory::Write(const std::string &name, const std::vector<std::uint8_t> &bytes) const {
    ChunkBuilder file;
    file.Append(bytes);
    file.WriteTo(dir_.File(name));
}

std::vector<std::string> LoggedIn(const LogCapture &log, const PlayerDirectory &dir) {
    static const std::regex kSource("^itunesdb\\(\\d+\\): ");
    std::vector<std::string> lines;
    for (const std::string &message : log.Messages()) {
        std::string line = std::regex_replace(message, kSource, "");
        // Replaces one occurrence a pass, so a message that names two files loses both paths.
        for (std::size_t at; (at = line.find(dir.Path())) != std::string::npos;)
            line.replace(at, dir.Path().size(), "DIR");
        lines.push_back(line);
    }
    return lines;
}

ItdbOpenOptions DatabaseOnlyOptions() {
    ItdbOpenOptions options{};
    options.size = sizeof options;
    options.database_only = 1;
    return options;
}

ItdbOpenOptions OptionsReportingTo(ItdbOpenReport &report) {
    // Emptied before the size is set, as emptying clears that too; the options keep only a
    // pointer, so report must outlive them.
    report = {};
    report.size = sizeof report;
    ItdbOpenOptions options{};
    options.size = sizeof options;
    options.report = &report;
    return options;
}

}  // namespace itdb::test
