// Record header layouts as data. Each header part is described by one table
// of its fields in file order; one loop converts every field in place to
// host order and traces it, stopping at the first field that the chunk's
// header does not hold wholly.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

#include "common/little_endian.h"
#include "common/trace.h"

namespace itdb {

// A header part starts at this chunk offset: the 16-byte prefix is not copied.
inline constexpr std::size_t kHeaderPartStart = 16;

// How a field is converted, and which printf argument its trace line takes.
enum class FieldKind : std::uint8_t {
    kU8,          // one byte, nothing to convert; %u
    kThreeBytes,  // three single bytes, one %u each
    kU16,         // 16 bits in the file's order; %u or %X
    kU32,         // 32 bits in the file's order; %lu or %lX
    kSampleRate,  // as kU32, then shifted right by 16: whole hertz
    kI32,         // signed 32 bits in the file's order; %ld
    kU64,         // one 64-bit number in the file's order (little-endian: low word first); %llu
    kOpaque,      // left as the file has it and not traced
};

// Gives a field's value a readable name for its trace line: a
// zero-terminated name cut to capacity, 0, or -1 for a null buffer.
using FieldNamer = int (*)(std::uint32_t value, char *buffer, std::size_t capacity);

struct Field {
    std::uint16_t chunkOffset;
    std::uint16_t width;  // bytes
    const char *format;   // the whole trace line; empty for kOpaque
    FieldKind kind;
    FieldNamer namer;  // fills the line's trailing %s; null when it has none
};

// Whether converting a field of a file in order to host order changes its
// bytes. For a little-endian file on a little-endian host only the sample
// rate's shift does.
constexpr bool ConversionChangesBytes(FieldKind kind, FileOrder order) {
    constexpr FileOrder kHostOrder =
        std::endian::native == std::endian::little ? FileOrder::kLittleEndian : FileOrder::kBigEndian;
    switch (kind) {
        case FieldKind::kU8:
        case FieldKind::kThreeBytes:
        case FieldKind::kOpaque: return false;
        case FieldKind::kSampleRate: return true;
        case FieldKind::kU16:
        case FieldKind::kU32:
        case FieldKind::kI32:
        case FieldKind::kU64: return order != kHostOrder;
    }
    return true;
}

// The rows of a table a decode visits, in table order: every row while the
// trace is printed, else only those whose conversion changes bytes (the
// others would be left as they are), for a file of either order.
template <std::size_t N>
struct DecodeRows {
    std::uint16_t all[N] = {};
    std::uint16_t changing[2][N] = {};
    std::size_t changingCount[2] = {};
};

template <std::size_t N>
constexpr DecodeRows<N> DecodeRowsOf(const Field (&table)[N]) {
    DecodeRows<N> rows;
    for (std::size_t i = 0; i < N; ++i) {
        rows.all[i] = static_cast<std::uint16_t>(i);
        for (const FileOrder order : {FileOrder::kLittleEndian, FileOrder::kBigEndian}) {
            const auto o = static_cast<std::size_t>(order);
            if (ConversionChangesBytes(table[i].kind, order))
                rows.changing[o][rows.changingCount[o]++] = static_cast<std::uint16_t>(i);
        }
    }
    return rows;
}

// Converts one field of a file in order, in place, to host order.
void ConvertField(std::uint8_t *p, FieldKind kind, FileOrder order);
// Prints a converted field's trace line.
void TraceField(const Field &f, const std::uint8_t *p);

// The one loop that decodes a header part copied from chunk offset 16 on:
// it converts (and, while the trace is on, traces) the given rows of table
// in order, up to the first field whose end lies beyond headerLength. As
// table ends only grow, the rows it skips without the trace change
// nothing.
void DecodeFields(std::uint8_t *header, const Field *table, std::span<const std::uint16_t> rows,
                  std::uint32_t headerLength, FileOrder order);

// DecodeFields over Table, with the rows the trace's state and the file's
// order ask for.
template <const auto &Table, typename Header>
void DecodeHeaderPart(Header &header, std::uint32_t headerLength, FileOrder order) {
    static constexpr auto kRows = DecodeRowsOf(Table);
    const auto o = static_cast<std::size_t>(order);
    // Mostly nothing changes and nothing is traced: not even a call then.
    if (kRows.changingCount[o] == 0 && !Tracing()) return;
    auto *bytes = reinterpret_cast<std::uint8_t *>(&header);
    const std::span<const std::uint16_t> rows =
        Tracing() ? std::span<const std::uint16_t>(kRows.all)
                  : std::span<const std::uint16_t>(kRows.changing[o], kRows.changingCount[o]);
    DecodeFields(bytes, Table, rows, headerLength, order);
}

// Compile-time checks that a table agrees with its struct and that every
// trace line's conversions match the arguments the loop passes: the formats
// are not literals at the printf call, so the compiler cannot check them
// there.
namespace field_checks {

constexpr bool WidthFits(FieldKind kind, std::size_t width) {
    switch (kind) {
        case FieldKind::kU8: return width == 1;
        case FieldKind::kThreeBytes: return width == 3;
        case FieldKind::kU16: return width == 2;
        case FieldKind::kU32:
        case FieldKind::kSampleRate:
        case FieldKind::kI32: return width == 4;
        case FieldKind::kU64: return width == 8;
        case FieldKind::kOpaque: return width > 0;
    }
    return false;
}

// Number of 'l' length modifiers the value's printf argument needs.
constexpr std::size_t LongsOf(FieldKind kind) {
    switch (kind) {
        case FieldKind::kU32:
        case FieldKind::kSampleRate:
        case FieldKind::kI32: return 1;
        case FieldKind::kU64: return 2;
        default: return 0;
    }
}

constexpr bool ConversionFits(FieldKind kind, char conversion) {
    if (kind == FieldKind::kI32) return conversion == 'd' || conversion == 'i';
    return conversion == 'u' || conversion == 'x' || conversion == 'X';
}

constexpr bool IsFlagOrDigit(char c) { return c == '0' || c == '-' || c == '+' || c == ' ' || (c >= '1' && c <= '9'); }

// "<name>=..." ending in a newline, with one value conversion per byte of a
// kThreeBytes field or one for any other kind, of the right length and
// signedness, and then a %s exactly when the field has a namer. An opaque
// field has no line and no namer.
constexpr bool TraceFits(FieldKind kind, std::string_view name, std::string_view format, bool named) {
    if (kind == FieldKind::kOpaque) return format.empty() && !named;
    if (!format.starts_with(name) || format.size() <= name.size() || format[name.size()] != '=' ||
        !format.ends_with('\n'))
        return false;
    if (named && (kind == FieldKind::kU64 || kind == FieldKind::kThreeBytes)) return false;
    const std::size_t values = kind == FieldKind::kThreeBytes ? 3 : 1;
    std::size_t seen = 0;
    bool sawName = false;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') continue;
        if (++i < format.size() && format[i] == '%') continue;
        while (i < format.size() && IsFlagOrDigit(format[i])) ++i;
        std::size_t longs = 0;
        for (; i < format.size() && format[i] == 'l'; ++i) ++longs;
        if (i == format.size() || sawName) return false;
        if (format[i] == 's') {
            if (seen != values || longs != 0) return false;
            sawName = true;
            continue;
        }
        if (seen == values || longs != LongsOf(kind) || !ConversionFits(kind, format[i])) return false;
        ++seen;
    }
    return seen == values && sawName == named;
}

// The fields follow each other without gap or overlap from chunk offset 16
// to the end of the header part.
template <std::size_t N>
constexpr bool TilesHeader(const Field (&table)[N], std::size_t headerSize) {
    std::size_t next = kHeaderPartStart;
    for (const Field &f : table) {
        if (f.chunkOffset != next) return false;
        next += f.width;
    }
    return next == kHeaderPartStart + headerSize;
}

}  // namespace field_checks

// One table row, checked against the struct member it stands for and
// against the arguments its trace line will be given. Whether the row has a
// namer is told by the argument's type, so no address is tested here.
template <std::size_t kChunkOffset, std::size_t kWidth, FieldKind kKind, std::size_t kMemberOffset,
          std::size_t kMemberSize, bool kMemberSigned>
consteval Field CheckedField(const char *name, const char *format, FieldNamer namer, bool named) {
    static_assert(kChunkOffset == kHeaderPartStart + kMemberOffset, "chunk offset disagrees with the struct member");
    static_assert(kWidth == kMemberSize, "width disagrees with the struct member");
    static_assert(kMemberSigned == (kKind == FieldKind::kI32), "signedness disagrees with the struct member");
    static_assert(field_checks::WidthFits(kKind, kWidth), "width does not suit the kind");
    if (!field_checks::TraceFits(kKind, name, format, named)) throw "trace line does not suit the field";
    return Field{static_cast<std::uint16_t>(kChunkOffset), static_cast<std::uint16_t>(kWidth), format, kKind, namer};
}

template <std::size_t kChunkOffset, std::size_t kWidth, FieldKind kKind, std::size_t kMemberOffset,
          std::size_t kMemberSize, bool kMemberSigned>
consteval Field MakeField(const char *name, const char *format, std::nullptr_t) {
    return CheckedField<kChunkOffset, kWidth, kKind, kMemberOffset, kMemberSize, kMemberSigned>(name, format, nullptr,
                                                                                                false);
}

template <std::size_t kChunkOffset, std::size_t kWidth, FieldKind kKind, std::size_t kMemberOffset,
          std::size_t kMemberSize, bool kMemberSigned>
consteval Field MakeField(const char *name, const char *format, FieldNamer namer) {
    return CheckedField<kChunkOffset, kWidth, kKind, kMemberOffset, kMemberSize, kMemberSigned>(name, format, namer,
                                                                                                true);
}

}  // namespace itdb

// ITDB_FIELD(Header, chunk offset, width, member, kind, trace line, namer)
#define ITDB_FIELD(Header, offset, width, member, kind, format, namer)                                          \
    ::itdb::MakeField<offset, width, ::itdb::FieldKind::kind, offsetof(Header, member), sizeof(Header::member), \
                      std::is_signed_v<std::remove_all_extents_t<decltype(Header::member)>>>(#member, format, namer)
