// The mhbd header part: its field table, decoder and the names of its
// version and language codes.
#include <iterator>

#include "chunk_headers/decoders.h"
#include "chunk_headers/fields.h"
#include "chunk_headers/names.h"

namespace itdb {
namespace {

// Versions from kFirstNamedVersion on, one entry each.
constexpr std::uint32_t kFirstNamedVersion = 9;
constexpr const char *kVersionNames[] = {"4.x", "4.x", "4.x", "4.x", "4.x", "5.x", "6.x", "6.x", "6.x", "6.x", "7.x"};

// Two codes for English are found in files.
constexpr std::uint32_t kEnglishCodes[] = {0x65, 0x6E};

#define DATABASE_FIELD(...) ITDB_FIELD(ItdbDatabaseHeader, __VA_ARGS__)
constexpr Field kDatabaseFields[] = {
    DATABASE_FIELD(16, 4, itunes_version, kU32, "itunes_version=%lu (%s)\n", GetVersionName),
    DATABASE_FIELD(20, 4, child_count, kU32, "child_count=%lu\n", nullptr),
    DATABASE_FIELD(24, 8, identity, kU64, "identity=%llu\n", nullptr),
    DATABASE_FIELD(32, 38, unk, kOpaque, "", nullptr),
    DATABASE_FIELD(70, 2, language, kU16, "language=%02X (%s)\n", GetLanguageName),
};
#undef DATABASE_FIELD
static_assert(field_checks::TilesHeader(kDatabaseFields, sizeof(ItdbDatabaseHeader)));

// The walk always copies the whole header part, so all of it is decoded.
constexpr std::uint32_t kDatabaseHeaderEnd = kHeaderPartStart + sizeof(ItdbDatabaseHeader);

}  // namespace

int DecodeDatabaseHeader(ItdbDatabase *db, FileOrder order) {
    if (!db) return -1;
    DecodeHeaderPart<kDatabaseFields>(db->header, kDatabaseHeaderEnd, order);
    return 0;
}

int GetVersionName(std::uint32_t value, char *buffer, std::size_t capacity) {
    // Unsigned: versions below the first named one wrap to large indexes.
    const std::uint32_t index = value - kFirstNamedVersion;
    return WriteName(index < std::size(kVersionNames) ? kVersionNames[index] : kUnknownName, buffer, capacity);
}

int GetLanguageName(std::uint32_t value, char *buffer, std::size_t capacity) {
    for (std::uint32_t code : kEnglishCodes)
        if (value == code) return WriteName("en", buffer, capacity);
    return WriteName(kUnknownName, buffer, capacity);
}

}  // namespace itdb
