#include "reader/strings.h"

#include <algorithm>
#include <cstdlib>

#include "common/allocator.h"
#include "common/little_endian.h"
#include "common/log.h"
#include "common/trace.h"
#include "reader/records.h"

namespace itdb {
namespace {

constexpr std::uint32_t kGuardOffset = 20;
constexpr std::uint32_t kTextOffset = 40;
// Only the first 512 code units of a text are ever used.
constexpr std::size_t kTextAreaBytes = 1024;
constexpr std::uint32_t kPathType = 2;

// Trace labels, in the order of kStringSlots.
constexpr const char *kTraceLabels[kStringSlotCount] = {
    "Title",
    "Filename",
    "Album",
    "Artist",
    "Genre",
    "Filetype",
    "EQ_Setting",
    "Comment",
    "Category",
    "Composer",
    "Grouping",
    "Description",
    "Podcast_Enclosure_URL",
    "Podcast_RSS_URL",
    "Chapter_data",
    "Subtitle",
    "Show",
    "Episode",
    "TV_Network",
    "Album_Artist",
    "Smart_Playlist_Data",
    "Smart_Playlist_Rules",
    "Smart_Playlist_Index",
};

// Copies the text's code units up to its first zero unit into area and
// returns the bytes copied. An odd last byte is the low half of a final
// unit whose high half is zero.
std::size_t CopyTextUpToZero(const std::uint8_t *text, std::size_t length, std::uint8_t *area) {
    std::size_t i = 0;
    for (; i + 1 < length; i += 2) {
        if (text[i] == 0 && text[i + 1] == 0) return i;
        area[i] = text[i];
        area[i + 1] = text[i + 1];
    }
    if (i < length && text[i] != 0) {
        area[i] = text[i];
        area[i + 1] = 0;
        i += 2;
    }
    return i;
}

// The bytes of text an mhod holds: everything after offset 40, at most the
// first 1024. Chunks too short to reach offset 40 hold none.
std::size_t TextLength(std::uint32_t totalLength) {
    if (totalLength <= kTextOffset) return 0;
    return std::min<std::size_t>(totalLength - kTextOffset, kTextAreaBytes);
}

// The guard word must be zero for the text to be read; a chunk too short to
// hold it has none.
bool GuardAllowsText(const std::uint8_t *chunk, std::uint32_t totalLength) {
    return totalLength < kGuardOffset + 4 || LoadLE32(chunk + kGuardOffset) == 0;
}

// A buffer cut down to its text; should the system refuse, the larger
// buffer serves as well.
void ShrinkToText(char *&buffer, std::size_t textLength) {
    if (void *shrunk = std::realloc(buffer, textLength + 1)) buffer = static_cast<char *>(shrunk);
}

}  // namespace

int AllocStringSlot(ItdbStrings *strings, std::uint32_t type, char **&slot, std::size_t &size) {
    if (!strings) return -1;
    const int index = SlotIndexForType(type);
    if (index < 0) return -1;
    const StringSlot &entry = kStringSlots[index];
    char *&text = strings->*entry.member;
    std::free(text);
    text = static_cast<char *>(AllocBytes(entry.size));
    if (!text) return -1;
    slot = &text;
    size = entry.size;
    return 0;
}

int TraceStringProperty(std::uint32_t type, const char *text) {
    if (!text) return -1;
    const int index = SlotIndexForType(type);
    if (index < 0) return -1;
    ITDB_TRACE("%s: \"%s\"\n", kTraceLabels[index], text);
    return 0;
}

void StoreStringProperty(ItdbStrings *strings, std::uint32_t type, const std::uint8_t *chunk,
                         std::uint32_t totalLength, std::uint32_t fileOffset, StringConverter &converter) {
    char **slot = nullptr;
    std::size_t size = 0;
    if (AllocStringSlot(strings, type, slot, size) != 0) return;
    char *buffer = *slot;
    buffer[0] = '\0';

    // Left open when the text is not read: the walk's next trace line
    // finishes it.
    ITDB_TRACE("0x%06X: ", static_cast<unsigned>(fileOffset + 16));

    std::size_t written = 0;
    bool converted = false;
    if (GuardAllowsText(chunk, totalLength)) {
        std::uint8_t area[kTextAreaBytes];
        const std::size_t length = TextLength(totalLength);
        const std::size_t textBytes = length ? CopyTextUpToZero(chunk + kTextOffset, length, area) : 0;
        // One byte of the buffer is kept for the terminator.
        if (ConvertUcs2ToUtf8(converter, area, textBytes, buffer, size - 1, written) == 0) {
            converted = true;
        } else {
            ITDB_LOG("failed to convert string to UTF-8");
        }
    }
    buffer[written] = '\0';
    if (type == kPathType) std::replace(buffer, buffer + written, ':', '/');

    ShrinkToText(*slot, written);
    if (converted) TraceStringProperty(type, *slot);
}

}  // namespace itdb
