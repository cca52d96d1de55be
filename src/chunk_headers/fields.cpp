// The one loop that decodes a header part from its field table.
#include "chunk_headers/fields.h"

#include <cstring>

#include "common/little_endian.h"
#include "common/trace.h"

namespace itdb {
namespace {

// Namers write into a zeroed buffer of this size.
constexpr std::size_t kNameCapacity = 1024;

// Copies the bytes out because p need not be aligned for T: playlist_id, for one, sits 12 bytes
// into its header part. The result is right only after ConvertField has put the field in host
// order.
template <typename T>
T LoadHost(const std::uint8_t *p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace

void ConvertField(std::uint8_t *p, FieldKind kind, FileOrder order) {
    switch (kind) {
        case FieldKind::kU8:
        case FieldKind::kThreeBytes:
        case FieldKind::kOpaque: return;
        case FieldKind::kU16: StoreHost(p, Load16(p, order)); return;
        case FieldKind::kU32: StoreHost(p, Load32(p, order)); return;
        // The rate is the upper half of the word: 0xAC440000 becomes 0x0000AC44, 44100. A second
        // pass over the same bytes would spoil it (0 when file and host order agree), so a header
        // is decoded once.
        case FieldKind::kSampleRate: StoreHost(p, static_cast<std::uint32_t>(Load32(p, order) >> 16)); return;
        case FieldKind::kI32: StoreHost(p, static_cast<std::int32_t>(Load32(p, order))); return;
        case FieldKind::kU64: StoreHost(p, Load64(p, order)); return;
    }
}

namespace {

// Prints the field's line with its values and, when it has a namer, the
// name of nameValue.
template <typename... Values>
void PrintLine(const Field &f, std::uint32_t nameValue, Values... values) {
    if (!f.namer) {
        ITDB_TRACE(f.format, values...);
        return;
    }
    // The namer's result is not looked at; the zeroed buffer keeps name a valid, empty string
    // should it write nothing.
    char name[kNameCapacity] = {};
    f.namer(nameValue, name, sizeof name);
    ITDB_TRACE(f.format, values..., name);
}

}  // namespace

// Takes the field's value from the header part.
void TraceField(const Field &f, const std::uint8_t *p) {
    // The casts matter: printf's variable arguments are not converted to what the format asks for,
    // so %lu must get an unsigned long. The kinds that pass 0 as nameValue have no namer, which
    // TraceFits enforces.
    switch (f.kind) {
        case FieldKind::kU8: PrintLine(f, p[0], static_cast<unsigned>(p[0])); return;
        case FieldKind::kThreeBytes:
            PrintLine(f, 0, static_cast<unsigned>(p[0]), static_cast<unsigned>(p[1]), static_cast<unsigned>(p[2]));
            return;
        case FieldKind::kU16: {
            const auto v = LoadHost<std::uint16_t>(p);
            PrintLine(f, v, static_cast<unsigned>(v));
            return;
        }
        case FieldKind::kU32:
        case FieldKind::kSampleRate: {
            const auto v = LoadHost<std::uint32_t>(p);
            PrintLine(f, v, static_cast<unsigned long>(v));
            return;
        }
        case FieldKind::kI32: {
            const auto v = LoadHost<std::int32_t>(p);
            PrintLine(f, static_cast<std::uint32_t>(v), static_cast<long>(v));
            return;
        }
        case FieldKind::kU64: PrintLine(f, 0, static_cast<unsigned long long>(LoadHost<std::uint64_t>(p))); return;
        case FieldKind::kOpaque: return;
    }
}

void DecodeFields(std::uint8_t *header, const Field *table, std::span<const std::uint16_t> rows,
                  std::uint32_t headerLength, FileOrder order) {
    for (const std::uint16_t row : rows) {
        const Field &f = table[row];
        // Returning, not skipping, is enough since rows ascend: with headerLength 46, podcast_flag
        // ends at 44 and is converted, while list_sort_order would end at 48 and keeps its file
        // bytes.
        if (std::uint32_t{f.chunkOffset} + f.width > headerLength) return;
        std::uint8_t *p = header + (f.chunkOffset - kHeaderPartStart);
        ConvertField(p, f.kind, order);
        if (Tracing()) TraceField(f, p);
    }
}

}  // namespace itdb
