#include "text/text_store.h"

#include <algorithm>
#include <cstring>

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
// Only the first 512 code units of a text are ever used.
constexpr std::size_t kTextAreaBytes = 1024;
static_assert(kTextOffset + kTextAreaBytes == kMostStringBytesRead, "the walk fetches what the store reads");
// Four UTF-16 units in a 64-bit word: a unit is zero where the word minus
// kLaneLow borrows into a lane's top bit that the word itself lacks.
constexpr std::uint64_t kLaneLow = 0x0001000100010001ull;
constexpr std::uint64_t kLaneHigh = 0x8000800080008000ull;

bool HasZeroUnit(std::uint64_t units) { return ((units - kLaneLow) & ~units & kLaneHigh) != 0; }

// Copies the text's code units up to its first zero unit into area and
// returns the bytes copied. An odd last byte is the low half of a final
// unit whose high half is zero.
std::size_t CopyTextUpToZero(const std::uint8_t *text, std::size_t length, std::uint8_t *area) {
    std::size_t i = 0;
    // Four units at a time while none of them is zero; the unit loop below
    // finds the exact place of a zero.
    for (; i + 8 <= length; i += 8) {
        std::uint64_t units;
        std::memcpy(&units, text + i, sizeof units);
        if (HasZeroUnit(units)) break;
    }
    for (; i + 1 < length; i += 2) {
        if (text[i] == 0 && text[i + 1] == 0) break;
    }
    std::memcpy(area, text, i);
    if (i + 1 == length && text[i] != 0) {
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

// Converts the chunk's text into out (at most capacity bytes, whole
// characters, not terminated) and sets length to the bytes written; false
// when the guard word forbids reading it.
bool ReadText(const std::uint8_t *chunk, std::uint32_t totalLength, char *out, std::size_t capacity,
              std::size_t &length) {
    length = 0;
    if (!GuardAllowsText(chunk, totalLength)) return false;
    std::uint8_t area[kTextAreaBytes];
    const std::size_t available = TextLength(totalLength);
    const std::size_t textBytes = available ? CopyTextUpToZero(chunk + kTextOffset, available, area) : 0;
    length = DecodeUtf16ToUtf8(area, textBytes, out, capacity);
    return true;
}

// Most texts are ASCII: when every unit of the chunk's text up to its first
// zero unit (or the end of its area) is, sets units to their count and
// returns true. The bytes are then the low halves of the units, and the
// general way (copy, decode, copy again) would write the same. An odd last
// byte takes the general way.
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

// masks hold a zero or a wide unit, from byte at of the text.
bool EndsInMasks(UnitMasks masks, std::size_t at, std::size_t &units) {
    if (masks.zero == 0) return false;
    const unsigned zeroAt = static_cast<unsigned>(__builtin_ctz(masks.zero));
    if (masks.wide & ((1u << zeroAt) - 1)) return false;
    units = (at + zeroAt) / 2;
    return true;
}

bool AsciiUnits(const std::uint8_t *chunk, std::size_t available, std::size_t &units) {
    static_assert(kTextOffset >= 16, "the last step may begin before the text");
    const std::uint8_t *text = chunk + kTextOffset;
    const std::size_t whole = available & ~std::size_t{1};
    std::size_t i = 0;
    for (; i + 16 <= whole; i += 16) {
        const UnitMasks masks = MasksOf16(text + i);
        if (masks.zero | masks.wide) return EndsInMasks(masks, i, units);
    }
    if (i < whole) {
        // The bytes of this load before i were looked at already, or lie
        // before the text.
        const unsigned before = static_cast<unsigned>(16 - (whole - i));
        UnitMasks masks = MasksOf16(text + whole - 16);
        masks.zero >>= before;
        masks.wide >>= before;
        if (masks.zero | masks.wide) return EndsInMasks(masks, i, units);
    }
    if (whole != available) return false;
    units = whole / 2;
    return true;
}
#else
bool AsciiUnits(const std::uint8_t *chunk, std::size_t available, std::size_t &units) {
    const std::uint8_t *text = chunk + kTextOffset;
    std::size_t i = 0;
    for (; i + 8 <= available; i += 8) {
        const std::uint64_t four = LoadLE64(text + i);
        if (HasZeroUnit(four)) break;
        if (!FourUnitsAscii(four)) return false;
    }
    for (; i + 1 < available; i += 2) {
        const std::uint16_t unit = LoadLE16(text + i);
        if (unit == 0) break;
        if (!FourUnitsAscii(unit)) return false;
    }
    if (i + 1 == available) return false;
    units = i / 2;
    return true;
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
void NarrowAscii(const std::uint8_t *text, std::size_t units, char *out) {
    if (units < 8) {
        for (std::size_t i = 0; i < units; ++i) out[i] = static_cast<char>(text[2 * i]);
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

// The general way: the text is converted into a scratch area of the slot's
// size and then given a buffer of its own length. Kept apart so that the
// scratch area's frame is paid only by the texts that need it. The buffer,
// not terminated, or null when allocation fails.
[[gnu::noinline]] char *StoreConverted(Arena &arena, ItdbStrings &strings, int index, const std::uint8_t *chunk,
                                       std::uint32_t totalLength, std::size_t capacity, std::size_t &length) {
    char scratch[kLargestSlot];
    ReadText(chunk, totalLength, scratch, std::min(capacity, sizeof scratch - 1), length);
    char *buffer = AllocSlotAt(arena, strings, index, length + 1);
    if (buffer) std::memcpy(buffer, scratch, length);
    return buffer;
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

int TraceSlotText(std::uint32_t type, const char *text) {
    if (!text) return -1;
    const int index = SlotIndexForType(type);
    if (index < 0) return -1;
    TraceSlot(index, text);
    return 0;
}

int StoreSlotText(Arena &arena, ItdbStrings *strings, std::uint32_t type, const std::uint8_t *chunk,
                  std::uint32_t totalLength, std::uint32_t fileOffset) {
    if (!strings) return 0;
    const int index = SlotIndexForType(type);
    if (index < 0) return 0;

    // Memory follows the texts, not the slots: each gets a buffer of its own
    // length, one exact allocation being cheaper than shrinking a large one.
    // The cap stays the slot's size less the terminator.
    const std::size_t capacity = std::min(kStringSlots[index].size, kLargestSlot) - 1;
    std::size_t length = 0;
    char *buffer = nullptr;
    const bool read = GuardAllowsText(chunk, totalLength);
    if (std::size_t units = 0; read && AsciiUnits(chunk, TextLength(totalLength), units) && units <= capacity) {
        // An ASCII text goes straight into its buffer.
        buffer = AllocSlotAt(arena, *strings, index, units + 1);
        if (!buffer) return -1;
        NarrowAscii(chunk + kTextOffset, units, buffer);
        length = units;
    } else {
        buffer = StoreConverted(arena, *strings, index, chunk, totalLength, capacity, length);
        if (!buffer) return -1;
    }
    if (type == kPathType) TurnColonsIntoSlashes(buffer, length);
    buffer[length] = '\0';

    // Left open when the text was not read: the walk's next trace line
    // finishes it.
    ITDB_TRACE("0x%06X: ", static_cast<unsigned>(fileOffset + 16));
    if (read) TraceSlot(index, buffer);
    return 0;
}

}  // namespace itdb
