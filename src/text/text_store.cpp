#include "text/text_store.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/little_endian.h"
#include "common/trace.h"
#include "records/records.h"
#include "text/utf16_decoder.h"

namespace itdb {
namespace {

constexpr std::uint32_t kGuardOffset = 20;
constexpr std::uint32_t kTextOffset = 40;
// Only the first 512 code units of a text go into a slot.
constexpr std::size_t kTextAreaBytes = 1024;
// A whole text ends where the walk's window for the chunk does.
constexpr std::size_t kWholeTextAreaBytes = kMostStringBytesRead - kTextOffset;
static_assert(3 * kWholeTextAreaBytes / 2 + 2 + kConvertSlack <= kLargestCarving,
              "the most a text makes is one carving");
// ASCII texts shorter than this are narrowed with one 8-byte store.
constexpr std::size_t kShortText = 8;

// The bytes of text an mhod holds: everything after offset 40, at most the
// first area bytes. Chunks too short to reach offset 40 hold none.
std::size_t TextLength(std::uint32_t totalLength, std::size_t area = kTextAreaBytes) {
    if (totalLength <= kTextOffset) return 0;
    return std::min<std::size_t>(totalLength - kTextOffset, area);
}

// The guard word must be zero for the text to be read; a chunk too short to
// hold it has none.
bool GuardAllowsText(const std::uint8_t *chunk, std::uint32_t totalLength) {
    return totalLength < kGuardOffset + 4 || LoadLE32(chunk + kGuardOffset) == 0;
}

// What a chunk's text holds up to its first zero unit, or the end of its
// area.
struct TextUnits {
    std::size_t units = 0;  // whole code units
    bool ascii = true;      // all of them ASCII
    // An odd last byte follows them, the low half of one more unit whose
    // high half is zero (and is not in the chunk).
    bool oddByte = false;
};

// The odd last byte counts when no zero unit came before it.
TextUnits WithOddByte(const std::uint8_t *text, std::size_t available, std::size_t whole, bool ascii) {
    const bool odd = whole != available && text[whole] != 0;
    return {whole / 2, ascii && !(odd && text[whole] >= 0x80), odd};
}

#if defined(__SSE2__)
// Eight units at a step, with no unit-by-unit loop at the end: texts end
// at any length, and a loop over their last units costs a mispredicted
// branch for nearly every one. The last step looks at the sixteen bytes
// that end with the text, which begin inside the chunk's header when the
// text is shorter (the text starts kTextOffset bytes into its chunk).
struct UnitMasks {
    unsigned zero;  // bits 2k and 2k+1 set when unit k is zero
    unsigned wide;  // the same for the units that are not ASCII
};

UnitMasks MasksOf16(const std::uint8_t *p) {
    __m128i v;
    std::memcpy(&v, p, sizeof v);
    const __m128i none = _mm_setzero_si128();
    const __m128i high = _mm_and_si128(v, _mm_set1_epi16(static_cast<short>(kNonAsciiUnitBits)));
    return {static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, none))),
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(high, none))) ^ 0xFFFFu};
}

// masks hold a zero unit, from byte at of the text; wide units were seen
// before at when wideBefore.
TextUnits EndsAtZero(UnitMasks masks, std::size_t at, bool wideBefore) {
    const unsigned zeroAt = static_cast<unsigned>(__builtin_ctz(masks.zero));
    return {(at + zeroAt) / 2, !wideBefore && (masks.wide & ((1u << zeroAt) - 1)) == 0, false};
}

TextUnits ScanText(const std::uint8_t *chunk, std::size_t available) {
    static_assert(kTextOffset >= 16, "the last step may begin before the text");
    const std::uint8_t *text = chunk + kTextOffset;
    const std::size_t whole = available & ~std::size_t{1};
    unsigned wide = 0;
    std::size_t i = 0;
    for (; i + 16 <= whole; i += 16) {
        const UnitMasks masks = MasksOf16(text + i);
        if (masks.zero) return EndsAtZero(masks, i, wide != 0);
        wide |= masks.wide;
    }
    if (i < whole) {
        // The bytes of this load before i were looked at already, or lie
        // before the text.
        const unsigned before = static_cast<unsigned>(16 - (whole - i));
        UnitMasks masks = MasksOf16(text + whole - 16);
        masks.zero >>= before;
        masks.wide >>= before;
        if (masks.zero) return EndsAtZero(masks, i, wide != 0);
        wide |= masks.wide;
    }
    return WithOddByte(text, available, whole, wide == 0);
}
#else
// Four UTF-16 units in a 64-bit word: a unit is zero where the word minus
// kLaneLow borrows into a lane's top bit that the word itself lacks.
constexpr std::uint64_t kLaneLow = 0x0001000100010001ull;
constexpr std::uint64_t kLaneHigh = 0x8000800080008000ull;

bool HasZeroUnit(std::uint64_t units) { return ((units - kLaneLow) & ~units & kLaneHigh) != 0; }

TextUnits ScanText(const std::uint8_t *chunk, std::size_t available) {
    const std::uint8_t *text = chunk + kTextOffset;
    const std::size_t whole = available & ~std::size_t{1};
    bool ascii = true;
    std::size_t i = 0;
    for (; i + 8 <= whole; i += 8) {
        const std::uint64_t four = LoadLE64(text + i);
        if (HasZeroUnit(four)) break;
        ascii = ascii && FourUnitsAscii(four);
    }
    for (; i < whole; i += 2) {
        const std::uint16_t unit = LoadLE16(text + i);
        if (unit == 0) return {i / 2, ascii, false};
        ascii = ascii && FourUnitsAscii(unit);
    }
    return WithOddByte(text, available, whole, ascii);
}
#endif

// Sixteen bytes as one value of the machine's vector unit (SSE2 on x86-64;
// elsewhere the compiler spells the same operations out). The texts are
// narrowed and their colons turned sixteen bytes at a time: one store for
// many bytes also keeps the store queue short while the arena's fresh lines
// come in.
using Bytes16 = std::uint8_t __attribute__((vector_size(16)));

Bytes16 Load16(const void *p) {
    Bytes16 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The low halves (the even bytes) of the sixteen units at text.
Bytes16 LowHalvesOf16(const std::uint8_t *text) {
    return __builtin_shufflevector(Load16(text), Load16(text + 16), 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26,
                                   28, 30);
}

// The low halves of the eight units at text, in the first eight bytes (and
// again in the last eight).
Bytes16 LowHalvesOf8(const std::uint8_t *text) {
    const Bytes16 units = Load16(text);
    return __builtin_shufflevector(units, units, 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
}

// Writes the low halves of units ASCII code units into out.
// Texts of fewer than eight units are narrowed with one store of eight
// bytes, for which out has room.
void NarrowAscii(const std::uint8_t *text, std::size_t units, char *out) {
    if (units < kShortText) {
        if (units == 0) return;
        // The eight units that end the text, those before it (inside its
        // chunk's header) shifted out: zeros follow the text.
        const Bytes16 low = LowHalvesOf8(text + 2 * units - 16);
        std::uint8_t bytes[16];
        std::memcpy(bytes, &low, sizeof bytes);
        StoreLE64(reinterpret_cast<std::uint8_t *>(out), LoadLE64(bytes) >> (8 * (kShortText - units)));
        return;
    }
    std::size_t i = 0;
    for (; i + 16 <= units; i += 16) {
        const Bytes16 low = LowHalvesOf16(text + 2 * i);
        std::memcpy(out + i, &low, 16);
    }
    if (i == units) return;
    // Fewer than sixteen units are left: eight more, then the last eight,
    // which may write again bytes already written, with the same values.
    if (units - i > 8) {
        const Bytes16 low = LowHalvesOf8(text + 2 * i);
        std::memcpy(out + i, &low, 8);
    }
    const Bytes16 last = LowHalvesOf8(text + 2 * (units - 8));
    std::memcpy(out + units - 8, &last, 8);
}

// A path's components are separated by colons in the file, by slashes in
// its slot.
void TurnColonsIntoSlashes(char *text, std::size_t length) {
    if (length < 16) {
        std::replace(text, text + length, ':', '/');
        return;
    }
    auto turn = [](char *at) {
        Bytes16 v = Load16(at);
        v = v == ':' ? '/' : v;
        std::memcpy(at, &v, sizeof v);
    };
    std::size_t i = 0;
    for (; i + 16 <= length; i += 16) turn(text + i);
    // The last sixteen bytes, some turned already: turning is idempotent.
    if (i < length) turn(text + length - 16);
}

// The slot at index of the table gets a fresh buffer of bytes. A text it
// held before stays carved in the arena, which gives it back with the rest.
char *AllocSlotAt(Arena &arena, ItdbStrings &strings, int index, std::size_t bytes) {
    char *&text = strings.*kStringSlots[index].member;
    text = static_cast<char *>(arena.Bytes(bytes));
    return text;
}

void TraceSlot(int index, const char *text) { ITDB_TRACE("%s: \"%s\"\n", kStringSlots[index].traceLabel, text); }

// Any other text is converted straight into a carving of the most it can
// take, whose unused end goes back to the arena. The buffer, not
// terminated, or null when allocation fails.
// Converts the text into a fresh carving of the most it can take (capacity
// at most), whose unused end goes back to the arena; whether every unit
// went in. The buffer, not terminated, or null when allocation fails.
char *ConvertInto(Arena &arena, const std::uint8_t *text, TextUnits scan, std::size_t capacity, std::size_t &length,
                  bool &whole) {
    // A unit makes at most three bytes; a pair of them four.
    const std::size_t most = std::min(capacity, 3 * scan.units + (scan.oddByte ? 2 : 0));
    // Room for the terminator and for the converter's whole-register stores.
    const std::size_t size = most + kConvertSlack;
    char *buffer = static_cast<char *>(arena.Bytes(size));
    if (!buffer) return nullptr;
    const Converted converted = ConvertUnits(text, scan.units, buffer, most);
    length = converted.bytes;
    whole = converted.units == scan.units;
    if (scan.oddByte && whole) {
        const std::uint8_t unit[2] = {text[2 * scan.units], 0};
        const std::size_t odd = DecodeUtf16ToUtf8(unit, sizeof unit, buffer + length, most - length);
        whole = odd > 0;
        length += odd;
    }
    arena.Shrink(buffer, size, length + 1, length + kConvertSlack);
    return buffer;
}

// The text converted into the slot at index; whether all of it went in.
char *StoreConverted(Arena &arena, ItdbStrings &strings, int index, const std::uint8_t *text, TextUnits scan,
                     std::size_t capacity, std::size_t &length, bool &whole) {
    char *buffer = ConvertInto(arena, text, scan, capacity, length, whole);
    strings.*kStringSlots[index].member = buffer;
    return buffer;
}

// The whole text of a chunk whose slot cut it, noted beside the slot's
// text; left out when the memory for it cannot be had.
void KeepWholeText(Arena &arena, const std::uint8_t *chunk, std::uint32_t totalLength, std::uint32_t type,
                   const char *slot, WholeTexts &whole) {
    const TextUnits scan = ScanText(chunk, TextLength(totalLength, kWholeTextAreaBytes));
    std::size_t length = 0;
    bool all = false;
    char *text = ConvertInto(arena, chunk + kTextOffset, scan, SIZE_MAX, length, all);
    if (!text) return;
    if (type == kPathType) TurnColonsIntoSlashes(text, length);
    text[length] = '\0';
    try {
        whole.Note(slot, text);
    } catch (const std::bad_alloc &) {
        // The slot keeps its text; only the rest of it is not written.
    }
}

}  // namespace

int AllocSlotText(Arena &arena, ItdbStrings *strings, std::uint32_t type, std::size_t bytes, char *&buffer) {
    if (!strings) return -1;
    const int index = SlotIndexForType(type);
    if (index < 0) return -1;
    char *text = AllocSlotAt(arena, *strings, index, bytes);
    if (!text) return -1;
    buffer = text;
    return 0;
}

int StoreSlotText(Arena &arena, ItdbStrings *strings, std::uint32_t type, const std::uint8_t *chunk,
                  std::uint32_t totalLength, std::uint32_t fileOffset, WholeTexts *whole) {
    if (!strings) return 0;
    const int index = SlotIndexForType(type);
    if (index < 0) return 0;

    // Memory follows the texts, not the slots: each gets a buffer of its own
    // length. The cap stays the slot's size less the terminator.
    const std::size_t capacity = std::min(kStringSlots[index].size, kLargestSlot) - 1;
    const bool read = GuardAllowsText(chunk, totalLength);
    const TextUnits scan = read ? ScanText(chunk, TextLength(totalLength)) : TextUnits{};
    const std::uint8_t *text = chunk + kTextOffset;
    std::size_t length = 0;
    char *buffer = nullptr;
    bool all = true;
    if (scan.ascii && !scan.oddByte && scan.units <= capacity) {
        // An ASCII text goes straight into its buffer: its bytes are the
        // low halves of its units.
        buffer = AllocSlotAt(arena, *strings, index, std::max(scan.units + 1, kShortText));
        if (!buffer) return -1;
        NarrowAscii(text, scan.units, buffer);
        length = scan.units;
    } else {
        buffer = StoreConverted(arena, *strings, index, text, scan, capacity, length, all);
        if (!buffer) return -1;
    }
    if (type == kPathType) TurnColonsIntoSlashes(buffer, length);
    buffer[length] = '\0';
    // Cut by the slot's size, or at its first 1024 bytes with more after.
    const std::size_t held = TextLength(totalLength);
    const bool areaCut = read && held == kTextAreaBytes && totalLength - kTextOffset > kTextAreaBytes &&
                         2 * scan.units + (scan.oddByte ? 1 : 0) == held;
    if (whole && (!all || areaCut)) KeepWholeText(arena, chunk, totalLength, type, buffer, *whole);

    // Left open when the text was not read: the walk's next trace line
    // finishes it.
    ITDB_TRACE("0x%06X: ", static_cast<unsigned>(fileOffset + 16));
    if (read) TraceSlot(index, buffer);
    return 0;
}

}  // namespace itdb
