// The record header decoders: every field's place, conversion and trace
// line, the stop at the header length, and the decoders at work on the real
// databases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "chunk_headers/decoders.h"
#include "support/chunk_reader.h"
#include "support/test_support.h"

namespace itdb::test {
namespace {

// One field as the file holds it and as its trace line must read.
struct Row {
    // Counted from the start of the chunk, while an image starts with the header part at chunk
    // offset 16. Its place in an image is therefore offset - 16.
    std::size_t offset;  // chunk offset
    std::size_t width;
    std::uint64_t file;  // written little-endian at offset
    std::string line;    // without its newline
    // The text before the first '=', so "sample_rate=44100 (Hz)" gives "sample_rate". The expected
    // line is thus the one place a field's name is kept.
    std::string Name() const { return line.substr(0, line.find('=')); }
};

// What a decoder left in a record and printed.
struct Decoded {
    int result;
    std::string trace;
    std::vector<std::uint8_t> bytes;  // the header part after decoding
};

using DecodeFn = Decoded (*)(const std::vector<std::uint8_t> &image, std::uint32_t headerLength, int debug);

// The decoder is a template argument, not a parameter, so each instance is a plain function of
// type DecodeFn that a Layout can hold whatever its record type. The image must hold at least
// sizeof record.header bytes, as that many are copied whatever headerLength says.
template <typename Record, int (*kDecode)(Record *, std::uint32_t)>
Decoded DecodeImage(const std::vector<std::uint8_t> &image, std::uint32_t headerLength, int debug) {
    Record record{};
    std::memcpy(&record.header, image.data(), sizeof record.header);
    Globals globals(debug, 0);
    testing::internal::CaptureStdout();
    const int result = kDecode(&record, headerLength);
    std::fflush(stdout);
    Decoded d{result, testing::internal::GetCapturedStdout(), {}};
    const auto *p = reinterpret_cast<const std::uint8_t *>(&record.header);
    // The record is local, so its bytes are copied out. They are taken raw, which lets tests
    // compare fields and untouched bytes alike without naming members.
    d.bytes.assign(p, p + sizeof record.header);
    return d;
}

// A header field by value: gtest takes references, which a packed member
// cannot give.
template <typename T>
T Got(T value) {
    return value;
}

// The database header has no length of its own: its whole part is decoded.
int DecodeDatabase(ItdbDatabase *db, std::uint32_t) { return DecodeDatabaseHeader(db); }

// One record kind as the tests see it. The rows must stand in file order, because FittingRows
// stops at the first that does not fit and TraceOf joins the first rows of the list. The size must
// equal the header part of the record that decode fills.
struct Layout {
    const char *kind;
    std::size_t size;  // bytes of the header part, from chunk offset 16
    std::vector<Row> rows;
    DecodeFn decode;
};

// Values follow the chunk offset (100000 + offset for 32 bits, 1000 +
// offset for 16, the offset for a byte), so a misplaced field shows;
// coded and composite fields carry the worked values.
const Layout kTrack{
    "track",
    244,
    {
        {16, 4, 100016, "id=100016"},
        {20, 4, 100020, "visible=100020"},
        {24, 4, 0x4D503320, "filetype=4D503320 (MP3 )"},
        {28, 1, 0, "type1=0 (CBR)"},
        {29, 1, 1, "type2=1 (VBR)"},
        {30, 1, 0, "compilation_flag=0 (off)"},
        {31, 1, 31, "rating=31"},
        {32, 4, 100032, "last_mtime=100032"},
        {36, 4, 100036, "size=100036 (bytes)"},
        {40, 4, 100040, "length=100040 (milliseconds)"},
        {44, 4, 100044, "track_number=100044"},
        {48, 4, 100048, "total_tracks=100048"},
        {52, 4, 100052, "year=100052"},
        {56, 4, 100056, "bitrate=100056 (Kb)"},
        {60, 4, 0xAC440000, "sample_rate=44100 (Hz)"},
        {64, 4, 100064, "volume=100064"},
        {68, 4, 100068, "start_time=100068"},
        {72, 4, 100072, "stop_time=100072"},
        {76, 4, 100076, "soundcheck=100076"},
        {80, 4, 100080, "play_count=100080"},
        {84, 4, 100084, "play_count2=100084"},
        {88, 4, 100088, "last_played_time=100088"},
        {92, 4, 100092, "disc_number=100092"},
        {96, 4, 100096, "total_discs=100096"},
        {100, 4, 100100, "userid=100100"},
        {104, 4, 100104, "date_added=100104"},
        {108, 4, 100108, "bookmark_time=100108"},
        {112, 8, 0x1122334455667788, "dbid=1234605616436508552"},
        {120, 1, 120, "checked=120"},
        {121, 1, 121, "application_rating=121"},
        {122, 2, 1122, "BPM=1122"},
        {124, 2, 1124, "artwork_count=1124"},
        {126, 2, 1126, "unk9=1126 (compressed format)"},
        {128, 4, 100128, "artwork_size=100128"},
        {132, 4, 100132, "unk11=100132"},
        {136, 4, 0x472C4400, "sample_rate2=1194083328 (IEEE 32 bit floating format)"},
        {140, 4, 100140, "date_released=100140"},
        {144, 2, 1144, "unk14_1=1144"},
        {146, 2, 1146, "unk14_2=1146"},
        {148, 4, 100148, "unk15=100148"},
        {152, 4, 100152, "unk16=100152"},
        {156, 4, 100156, "skip_count=100156"},
        {160, 4, 100160, "last_skipped=100160"},
        {164, 1, 164, "has_artwork=164"},
        {165, 1, 165, "skip_when_shuffling=165"},
        {166, 1, 166, "remember_playback_position=166"},
        {167, 1, 167, "flag4=167"},
        {168, 8, 0x0000000200000001, "dbid2=8589934593"},
        {176, 1, 176, "lyrics_flag=176"},
        {177, 1, 177, "movie_file_flag=177"},
        {178, 1, 178, "played_mark=178"},
        {179, 1, 179, "unk18=179"},
        {180, 4, 100180, "unk21=100180"},
        {184, 4, 0xFFFFFFFB, "pregap=-5"},
        {188, 8, 0x00000003031E7A64, "sample_count=12937230948"},
        {196, 4, 100196, "unk25=100196"},
        {200, 4, 100200, "postgap=100200"},
        {204, 4, 100204, "unk27=100204"},
        {208, 4, 100208, "media_type=100208"},
        {212, 4, 100212, "season_number=100212"},
        {216, 4, 100216, "episode_number=100216"},
        {220, 4, 100220, "unk31=100220"},
        {224, 4, 100224, "unk32=100224"},
        {228, 4, 100228, "unk33=100228"},
        {232, 4, 100232, "unk34=100232"},
        {236, 4, 100236, "unk35=100236"},
        {240, 4, 100240, "unk36=100240"},
        {244, 4, 100244, "unk37=100244"},
        {248, 4, 100248, "gaplessData=100248"},
        {252, 4, 100252, "unk38=100252"},
        {256, 2, 1256, "gaplessTrackFlag=1256"},
        {258, 2, 1258, "gaplessAlbumFlag=1258"},
    },
    DecodeImage<ItdbTrack, DecodeTrackHeader>,
};

// The three bytes at 21 form one row, since they share one trace line: 0x030201 is stored as 01 02
// 03 and printed byte by byte as "123".
const Layout kPlaylist{
    "playlist",
    32,
    {
        {16, 4, 100016, "item_count=100016"},
        {20, 1, 1, "is_master=1"},
        {21, 3, 0x030201, "unk=123"},
        {24, 4, 100024, "timestamp=100024"},
        {28, 8, 0x0000000200000001, "playlist_id=8589934593"},
        {36, 4, 100036, "unk3=100036"},
        {40, 2, 1040, "unk4=1040"},
        {42, 2, 1042, "podcast_flag=1042"},
        {44, 4, 100044, "list_sort_order=100044"},
    },
    DecodeImage<ItdbPlaylist, DecodePlaylistHeader>,
};

// Five fields of 4 bytes from 16 to 35, so 36 is the smallest header length that takes them all
// in.
const Layout kItem{
    "playlist item",
    20,
    {
        {16, 4, 100016, "podcast_grouping_flag=100016"},
        {20, 4, 100020, "group_id=100020"},
        {24, 4, 100024, "track_id=100024"},
        {28, 4, 100028, "timestamp=100028"},
        {32, 4, 100032, "podcast_grouping_reference=100032"},
    },
    DecodeImage<ItdbPlaylistItem, DecodePlaylistItemHeader>,
};

// Chunk offsets 32 to 69 are not interpreted and have no row.
const Layout kDatabase{
    "database",
    56,
    {
        {16, 4, 19, "itunes_version=19 (7.x)"},
        {20, 4, 100020, "child_count=100020"},
        {24, 8, 0x0000000200000001, "identity=8589934593"},
        {70, 2, 0x65, "language=65 (en)"},
    },
    DecodeImage<ItdbDatabase, DecodeDatabase>,
};

// The header part as copied from a file: bytes no row covers carry a
// pattern, so any write to them shows.
std::vector<std::uint8_t> Image(const Layout &layout, const std::vector<Row> &rows) {
    std::vector<std::uint8_t> image(layout.size);
    // The cast keeps the low 8 bits, so the pattern runs from 0xA0 up to 0xFF and starts again at
    // 0 from index 96.
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(0xA0 + i);
    // Rows are laid over the pattern, lowest byte first. With b = 0 and 1, the value 0x65 at
    // offset 70 puts 65 00 at image indexes 54 and 55.
    for (const Row &r : rows)
        for (std::size_t b = 0; b < r.width; ++b)
            image[r.offset - 16 + b] = static_cast<std::uint8_t>(r.file >> (8 * b));
    return image;
}
// The usual image, with all the layout's own rows written in.
std::vector<std::uint8_t> Image(const Layout &layout) { return Image(layout, layout.rows); }

// How many fields lie wholly inside a header of this length.
std::size_t FittingRows(const Layout &layout, std::int64_t headerLength) {
    // Takes the length as 64 bits signed, so that a full 32-bit header length and the long of a
    // parsed trace both fit. For a track and length 62, bitrate ends at 60 and counts, sample_rate
    // ends at 64 and does not: the result is 14.
    std::size_t n = 0;
    while (n < layout.rows.size() &&
           static_cast<std::int64_t>(layout.rows[n].offset + layout.rows[n].width) <= headerLength)
        ++n;
    return n;
}

// The output expected when the first fields rows are decoded, each line with its newline. The
// count must not exceed the number of rows; 0 gives an empty string.
std::string TraceOf(const Layout &layout, std::size_t fields) {
    std::string out;
    for (std::size_t i = 0; i < fields; ++i) out += layout.rows[i].line + "\n";
    return out;
}

// Splits at newlines and drops them. A last piece without a newline is kept, so "a\nb" and
// "a\nb\n" both give two lines; an empty line in between stays as an empty string, and empty text
// gives no lines.
std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// The rows must cover the record's header part, field after field to its
// end, or the trace would prove nothing about the fields they miss; only
// the database header has bytes no row covers (its opaque run, not traced).
TEST(HeaderDecoders, TraceEveryFieldInFileOrder) {
    for (const Layout *layout : {&kTrack, &kPlaylist, &kItem, &kDatabase}) {
        SCOPED_TRACE(layout->kind);
        // 16 bytes before the header part plus its size is the full header length, 260 for a
        // track. The database decoder takes no length, and its wrapper ignores this one.
        const Decoded d = layout->decode(Image(*layout), 16 + static_cast<std::uint32_t>(layout->size), 1);
        std::size_t next = 16;
        for (const Row &r : layout->rows) {
            // No row may overlap the one before. The stricter check below forbids gaps as well,
            // except in the database header, whose rows jump from 32 to 70.
            EXPECT_GE(r.offset, next) << r.line;
            if (layout != &kDatabase) {
                EXPECT_EQ(r.offset, next) << r.line;
            }
            next = r.offset + r.width;
        }
        // Ties the table to the real record: bytes has sizeof record.header elements, so a field
        // added to the struct without a row fails here.
        EXPECT_EQ(next, 16 + d.bytes.size());
        EXPECT_EQ(d.result, 0);
        EXPECT_EQ(d.trace, TraceOf(*layout, layout->rows.size()));
    }
}

TEST(HeaderDecoders, StopAtTheFirstFieldBeyondTheHeaderLength) {
    // The counts and last names are written out by hand and not taken from FittingRows, so they
    // also check the rule that the other tests rely on.
    struct Case {
        const Layout *layout;
        std::uint32_t headerLength;
        std::size_t fields;
        const char *last;  // name of the last field decoded
    };
    // Taken as signed 32-bit numbers, the lengths from 0x80000000 up would be negative and let no
    // field in. The other lengths sit on and around field ends: a playlist's unk fills 21 to 23,
    // so length 23 still stops after is_master and 24 takes it in.
    const Case cases[] = {
        // Lengths of 2 GiB and more are lengths like any other.
        {&kTrack, 0x80000000u, 72, "gaplessAlbumFlag"},
        {&kTrack, std::numeric_limits<std::uint32_t>::max(), 72, "gaplessAlbumFlag"},
        {&kTrack, 19, 0, ""},
        {&kTrack, 20, 1, "id"},
        {&kTrack, 62, 14, "bitrate"},  // sample_rate only half inside
        {&kTrack, 64, 15, "sample_rate"},
        {&kTrack, 156, 41, "unk16"},
        {&kTrack, 244, 67, "unk36"},
        {&kTrack, 259, 71, "gaplessTrackFlag"},
        {&kTrack, 260, 72, "gaplessAlbumFlag"},
        {&kTrack, 624, 72, "gaplessAlbumFlag"},
        {&kTrack, 0x7FFFFFFFu, 72, "gaplessAlbumFlag"},
        {&kPlaylist, 19, 0, ""},
        {&kPlaylist, 20, 1, "item_count"},
        {&kPlaylist, 21, 2, "is_master"},
        {&kPlaylist, 23, 2, "is_master"},
        {&kPlaylist, 24, 3, "unk"},
        {&kPlaylist, 28, 4, "timestamp"},
        {&kPlaylist, 35, 4, "timestamp"},
        {&kPlaylist, 36, 5, "playlist_id"},
        {&kPlaylist, 40, 6, "unk3"},
        {&kPlaylist, 42, 7, "unk4"},
        {&kPlaylist, 44, 8, "podcast_flag"},
        {&kPlaylist, 46, 8, "podcast_flag"},
        {&kPlaylist, 48, 9, "list_sort_order"},
        {&kPlaylist, 184, 9, "list_sort_order"},
        {&kItem, 0xFFFFFFECu, 5, "podcast_grouping_reference"},
        {&kItem, 19, 0, ""},
        {&kItem, 20, 1, "podcast_grouping_flag"},
        {&kItem, 24, 2, "group_id"},
        {&kItem, 28, 3, "track_id"},
        {&kItem, 32, 4, "timestamp"},
        {&kItem, 35, 4, "timestamp"},
        {&kItem, 36, 5, "podcast_grouping_reference"},
        {&kItem, 76, 5, "podcast_grouping_reference"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.layout->kind) + " header length " + std::to_string(c.headerLength));
        const Decoded d = c.layout->decode(Image(*c.layout), c.headerLength, 1);
        EXPECT_EQ(d.result, 0);
        const std::vector<std::string> lines = Lines(d.trace);
        // Must stop the test on a mismatch: the next check calls back() on lines, which is only
        // allowed when there is at least one.
        ASSERT_EQ(lines.size(), c.fields);
        if (c.fields > 0) {
            EXPECT_EQ(lines.back().substr(0, lines.back().find('=')), c.last);
        }
    }
}

// At every header length: the fields inside are decoded as a full decode
// leaves them and traced in order, the rest keep the copied bytes, and
// tracing off changes nothing but the output.
TEST(HeaderDecoders, LeaveEverythingFromTheStopAsCopied) {
    // The database header is left out because its decoder has no length to stop at.
    for (const Layout *layout : {&kTrack, &kPlaylist, &kItem}) {
        const std::vector<std::uint8_t> image = Image(*layout);
        const std::uint32_t full = 16 + static_cast<std::uint32_t>(layout->size);
        // The reference for the decoded part: the same image decoded at full length, without a
        // trace.
        const std::vector<std::uint8_t> decoded = layout->decode(image, full, 0).bytes;
        // Starts at 0, below the 16 bytes before the header part, where no field fits, and runs 4
        // past the full length, where nothing more may change.
        for (std::uint32_t length = 0; length <= full + 4; ++length) {
            SCOPED_TRACE(std::string(layout->kind) + " header length " + std::to_string(length));
            const std::size_t fields = FittingRows(*layout, length);
            // The image index of the first byte that must stay as copied. For a track of length
            // 62, 14 fields fit and the next starts at 60, so stop is 44; when all fields fit, it
            // is the end of the header part.
            const std::size_t stop = fields < layout->rows.size() ? layout->rows[fields].offset - 16 : layout->size;
            const Decoded traced = layout->decode(image, length, 1);
            EXPECT_EQ(traced.result, 0);
            EXPECT_EQ(traced.trace, TraceOf(*layout, fields));
            // Below stop the bytes must match the full decode, and from stop on the raw image.
            // Together the two checks cover the whole header part, so a field half inside the
            // length must stay wholly undecoded.
            EXPECT_TRUE(std::equal(traced.bytes.begin(), traced.bytes.begin() + static_cast<std::ptrdiff_t>(stop),
                                   decoded.begin()));
            EXPECT_TRUE(std::equal(traced.bytes.begin() + static_cast<std::ptrdiff_t>(stop), traced.bytes.end(),
                                   image.begin() + static_cast<std::ptrdiff_t>(stop)));
            const Decoded quiet = layout->decode(image, length, 0);
            EXPECT_EQ(quiet.trace, "");
            EXPECT_EQ(quiet.bytes, traced.bytes);
        }
    }
}

// Reads the record's members where the tests above read the trace, so a value printed correctly
// but stored wrongly would show here.
TEST(HeaderDecoders, DecodeWorkedValuesInPlace) {
    {
        ItdbTrack track{};
        // The temporary vector lives until the end of this statement, long enough for the copy.
        std::memcpy(&track.header, Image(kTrack).data(), sizeof track.header);
        ASSERT_EQ(DecodeTrackHeader(&track, 260), 0);
        EXPECT_EQ(Got(track.header.id), 100016u);
        EXPECT_EQ(Got(track.header.filetype), 0x4D503320u);
        // The file holds 0xAC440000; the decoder keeps the upper 16 bits, 0xAC44 = 44100.
        EXPECT_EQ(Got(track.header.sample_rate), 44100u);
        EXPECT_EQ(Got(track.header.dbid), 1234605616436508552u);
        // The halves differ, so their order shows: 2 * 2^32 + 1 is 8589934593, while swapped words
        // would give 4294967298.
        EXPECT_EQ(Got(track.header.dbid2), 8589934593u);
        EXPECT_EQ(Got(track.header.sample_count), 12937230948u);
        // The stored 0xFFFFFFFB read as a signed 32-bit number.
        EXPECT_EQ(Got(track.header.pregap), -5);
        EXPECT_EQ(Got(track.header.BPM), 1122u);
        // The bit pattern of the float 44100.0, kept as an integer: the decoder does not convert
        // it, and the trace prints it as 1194083328.
        EXPECT_EQ(Got(track.header.sample_rate2), 0x472C4400u);
        EXPECT_EQ(Got(track.header.gaplessAlbumFlag), 1258u);
    }
    {
        ItdbPlaylist playlist{};
        std::memcpy(&playlist.header, Image(kPlaylist).data(), sizeof playlist.header);
        ASSERT_EQ(DecodePlaylistHeader(&playlist, 48), 0);
        // The three bytes stay separate and in file order, as the low-first writing of 0x030201
        // laid them down.
        EXPECT_EQ(Got(playlist.header.unk[0]), 1u);
        EXPECT_EQ(Got(playlist.header.unk[1]), 2u);
        EXPECT_EQ(Got(playlist.header.unk[2]), 3u);
        EXPECT_EQ(Got(playlist.header.playlist_id), 8589934593u);
        EXPECT_EQ(Got(playlist.header.list_sort_order), 100044u);
    }
    {
        ItdbPlaylistItem item{};
        std::memcpy(&item.header, Image(kItem).data(), sizeof item.header);
        ASSERT_EQ(DecodePlaylistItemHeader(&item, 36), 0);
        EXPECT_EQ(Got(item.header.track_id), 100024u);
    }
    {
        ItdbDatabase db{};
        // Kept in a variable, unlike in the blocks above, because the bytes are compared again
        // after decoding.
        const std::vector<std::uint8_t> image = Image(kDatabase);
        std::memcpy(&db.header, image.data(), sizeof db.header);
        ASSERT_EQ(DecodeDatabaseHeader(&db), 0);
        EXPECT_EQ(Got(db.header.identity), 8589934593u);
        EXPECT_EQ(Got(db.header.language), 0x65u);
        // Index 16 of the image is chunk offset 32, where the uninterpreted run begins. It must
        // still carry the pattern after the decode.
        EXPECT_EQ(std::memcmp(db.header.unk, image.data() + 16, sizeof db.header.unk), 0);
    }
}

// A field set alone in an otherwise zero header, and its trace line.
TEST(HeaderDecoders, NameCodedValuesInTheTrace) {
    struct Case {
        const Layout *layout;
        Row row;
    };
    // The rows pick the edges of each coding. For sample_rate the low half is dropped, so
    // 0x0000FFFF prints 0 and 0xFFFF0000 prints 65535. Flags are on for any value but 0, and 0x100
    // for unk9 shows that its high byte counts too. The language prints as hex with at least two
    // digits, 0 as "00" and 0x0165 as "165".
    const Case cases[] = {
        {&kTrack, {24, 4, 0, "filetype=00000000 (Unknown)"}},
        {&kTrack, {24, 4, 0x4D503300, "filetype=4D503300 (MP3)"}},
        {&kTrack, {24, 4, 0x4D344120, "filetype=4D344120 (M4A )"}},
        {&kTrack, {28, 1, 2, "type1=2 (Unknown)"}},
        {&kTrack, {28, 1, 1, "type1=1 (VBR)"}},
        {&kTrack, {29, 1, 255, "type2=255 (Unknown)"}},
        {&kTrack, {29, 1, 0, "type2=0 (CBR)"}},
        {&kTrack, {30, 1, 1, "compilation_flag=1 (on)"}},
        {&kTrack, {30, 1, 200, "compilation_flag=200 (on)"}},
        {&kTrack, {126, 2, 0, "unk9=0 (uncompressed format)"}},
        {&kTrack, {126, 2, 0x100, "unk9=256 (compressed format)"}},
        {&kTrack, {60, 4, 0x0000FFFF, "sample_rate=0 (Hz)"}},
        {&kTrack, {60, 4, 0xFFFF0000, "sample_rate=65535 (Hz)"}},
        {&kTrack, {184, 4, 0x80000000, "pregap=-2147483648"}},
        {&kTrack, {188, 8, 0x031E7A64, "sample_count=52329060"}},
        {&kTrack, {112, 8, 0xFFFFFFFFFFFFFFFF, "dbid=18446744073709551615"}},
        {&kTrack, {16, 4, 0xFFFFFFFF, "id=4294967295"}},
        {&kDatabase, {16, 4, 8, "itunes_version=8 (Unknown)"}},
        {&kDatabase, {16, 4, 9, "itunes_version=9 (4.x)"}},
        {&kDatabase, {16, 4, 14, "itunes_version=14 (5.x)"}},
        {&kDatabase, {16, 4, 18, "itunes_version=18 (6.x)"}},
        {&kDatabase, {16, 4, 20, "itunes_version=20 (Unknown)"}},
        {&kDatabase, {70, 2, 0x6E, "language=6E (en)"}},
        {&kDatabase, {70, 2, 0x6E65, "language=6E65 (Unknown)"}},
        {&kDatabase, {70, 2, 0, "language=00 (Unknown)"}},
        {&kDatabase, {70, 2, 0x0165, "language=165 (Unknown)"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.row.line);
        std::vector<std::uint8_t> image(c.layout->size, 0);
        for (std::size_t b = 0; b < c.row.width; ++b)
            image[c.row.offset - 16 + b] = static_cast<std::uint8_t>(c.row.file >> (8 * b));
        // The full length, so the field is decoded wherever it lies; the zero fields print their
        // lines too, and the one wanted is then looked up.
        const Decoded d = c.layout->decode(image, 16 + static_cast<std::uint32_t>(c.layout->size), 1);
        const std::vector<std::string> lines = Lines(d.trace);
        // The '=' belongs to the search: without it "dbid" would also match the line of "dbid2",
        // and "sample_rate" that of "sample_rate2".
        const auto line = std::find_if(lines.begin(), lines.end(),
                                       [&](const std::string &l) { return l.starts_with(c.row.Name() + "="); });
        ASSERT_NE(line, lines.end());
        EXPECT_EQ(*line, c.row.line);
    }
}

TEST(HeaderDecoders, RefuseAMissingRecordSilently) {
    // The trace is switched on, so that empty output shows the refusal itself to be silent and not
    // merely the trace to be off.
    Globals globals(1, 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(DecodeDatabaseHeader(nullptr), -1);
    EXPECT_EQ(DecodeTrackHeader(nullptr, 260), -1);
    EXPECT_EQ(DecodePlaylistHeader(nullptr, 48), -1);
    EXPECT_EQ(DecodePlaylistItemHeader(nullptr, 36), -1);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// --- The real databases -------------------------------------------------

// One chunk of a walk's trace: its code and header length from the
// bracketed line, and the lines after it up to its "jump to" line.
struct ChunkTrace {
    std::string code;
    // The bracketed line's "next" value, which the tests use as the chunk's header length.
    long headerLength = 0;
    std::vector<std::string> lines;
};

// Lines after a "jump to" line and before the next bracketed one belong to no chunk and are
// dropped. A bracketed line opens a new chunk even when the last one was not closed.
std::vector<ChunkTrace> SplitTrace(const std::string &trace) {
    std::vector<ChunkTrace> chunks;
    bool inChunk = false;
    for (const std::string &line : Lines(trace)) {
        // %4c stores four characters without an ending zero; the zeroed fifth element supplies it.
        char code[5] = {};
        unsigned long at = 0;
        unsigned long next = 0;
        // All three conversions must succeed, so a line that only resembles a chunk's opening is
        // not taken for one. The second number is read just to get past it.
        if (std::sscanf(line.c_str(), "[code:%4c, this:0x%lx, next:0x%lx", code, &at, &next) == 3) {
            chunks.push_back({code, static_cast<long>(next), {}});
            inChunk = true;
        } else if (line.starts_with("jump to ")) {
            inChunk = false;
        } else if (inChunk) {
            chunks.back().lines.push_back(line);
        }
    }
    return chunks;
}

// Opens the database with the trace on and returns what was printed.
std::string TracedWalk(const std::string &path) {
    Globals globals(1, 0);
    testing::internal::CaptureStdout();
    {
        OpenedDatabase db(path);
        // EXPECT and not ASSERT: a fatal gtest assertion returns without a value, which a function
        // returning a string cannot do.
        EXPECT_EQ(db.Result(), 0);
        std::fflush(stdout);
    }
    return testing::internal::GetCapturedStdout();
}

class RealDatabaseHeaders : public testing::TestWithParam<const char *> {
protected:
    // A skip raised in SetUp keeps the test body from running, so the bodies can rely on path_ not
    // being empty.
    void SetUp() override {
        path_ = RealDatabase(GetParam());
        if (path_.empty()) GTEST_SKIP() << "real database " << GetParam() << " is not there";
    }
    std::string path_;
};

// Checks the trace of a whole walk against the layouts: which fields appear, in which order and
// how many for each header length. The values themselves are left to the tests after it, except
// for the database's child count.
TEST_P(RealDatabaseHeaders, TraceOneLinePerDecodedField) {
    struct Kind {
        const char *code;
        const Layout *layout;
        const char *kindLine;  // how the walk's own line for the chunk ends
    };
    const Kind kinds[] = {
        {"mhbd", &kDatabase, ": Beginning of database."},
        {"mhit", &kTrack, "-property item"},
        {"mhyp", &kPlaylist, "-property playlist"},
        {"mhip", &kItem, "-property playlist item"},
    };
    std::size_t decoded = 0;
    std::size_t listSets = 0;
    unsigned long childCount = 0;
    for (const ChunkTrace &chunk : SplitTrace(TracedWalk(path_))) {
        // Counted before the lookup, because "mhsd" is not among the kinds and the loop would pass
        // over it.
        if (chunk.code == "mhsd") ++listSets;
        const Kind *kind =
            std::find_if(std::begin(kinds), std::end(kinds), [&](const Kind &k) { return chunk.code == k.code; });
        if (kind == std::end(kinds)) continue;
        ASSERT_FALSE(chunk.lines.empty()) << chunk.code;
        ASSERT_TRUE(chunk.lines[0].ends_with(kind->kindLine)) << chunk.lines[0];
        const Layout &layout = *kind->layout;
        // The database header is decoded whole whatever length the trace gives; the other kinds
        // stop where their length does.
        const std::size_t fields =
            kind->layout == &kDatabase ? layout.rows.size() : FittingRows(layout, chunk.headerLength);
        // One line more than the fields, for the walk's own line at index 0. This assertion also
        // keeps the indexes used below inside the list.
        ASSERT_EQ(chunk.lines.size(), 1 + fields) << chunk.code << " header length " << chunk.headerLength;
        for (std::size_t i = 0; i < fields; ++i)
            ASSERT_TRUE(chunk.lines[1 + i].starts_with(layout.rows[i].Name() + "=")) << chunk.lines[1 + i];
        if (kind->layout == &kDatabase) {
            // Index 0 is the walk's own line and 1 is itunes_version, which puts child_count, the
            // second row, at index 2.
            ASSERT_EQ(std::sscanf(chunk.lines[2].c_str(), "child_count=%lu", &childCount), 1);
        }
        ++decoded;
    }
    // Guards against an empty result: had no chunk been recognised, the loop would check nothing
    // and the comparison of the two counts would pass as 0 equal to 0.
    EXPECT_GT(decoded, 1u);
    // The database's children are its list sets.
    EXPECT_EQ(childCount, listSets);
}

// Values that can be checked by hand: a track's sample count agrees with
// its length and sample rate, every item names a track that exists, every
// playlist counts its own items.
TEST_P(RealDatabaseHeaders, DecodeValuesThatAgreeWithEachOther) {
    OpenedDatabase db(path_);
    ASSERT_EQ(db.Result(), 0);
    const std::vector<ItdbTrack *> tracks = ListOf(db->pFirstTrack);
    ASSERT_FALSE(tracks.empty());
    // 0 is allowed for a track that gives no rate; the sample check below then leaves it out.
    const std::set<std::uint32_t> rates = {0, 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 96000};
    std::set<std::uint32_t> ids;
    for (const ItdbTrack *t : tracks) {
        const std::uint32_t length = t->header.length;
        const std::uint32_t rate = t->header.sample_rate;
        const std::uint64_t samples = t->header.sample_count;
        SCOPED_TRACE("track " + std::to_string(t->header.id));
        EXPECT_TRUE(rates.count(rate)) << rate;
        if (rate != 0 && samples != 0) {
            // The length is in milliseconds, hence the division: 200000 ms at 44100 Hz make
            // 8820000 samples. The tolerance is 5 percent of that, 441000 either way.
            const double expected = static_cast<double>(length) * rate / 1000.0;
            EXPECT_NEAR(static_cast<double>(samples), expected, 0.05 * expected);
        }
        // Collected over all the tracks before any playlist is looked at, so that each item's
        // track_id can be found whatever the order of the tracks.
        ids.insert(Got(t->header.id));
    }
    const std::vector<ItdbPlaylist *> playlists = ListOf(db->pFirstPlaylist);
    ASSERT_FALSE(playlists.empty());
    // The first playlist is the master: it holds every track.
    EXPECT_EQ(Got(playlists[0]->header.is_master), 1u);
    EXPECT_EQ(Got(playlists[0]->header.item_count), tracks.size());
    for (const ItdbPlaylist *p : playlists) {
        const std::vector<ItdbPlaylistItem *> items = ListOf(p->pFirstItem);
        // The count stored in the header must equal the length of the list that the open built
        // from the items it met.
        EXPECT_EQ(Got(p->header.item_count), items.size());
        for (const ItdbPlaylistItem *item : items)
            EXPECT_TRUE(ids.count(Got(item->header.track_id))) << item->header.track_id;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, RealDatabaseHeaders, testing::Values("desktop-1172tracks.itdb", "small-2tracks.itdb"),
                         [](const testing::TestParamInfo<const char *> &info) {
                             // gtest allows only letters, digits and underscores in these names,
                             // so the file name is cut before its first '-', giving "desktop" and
                             // "small". A further file must differ in that part, since the names
                             // must be unique.
                             return std::string(info.param).substr(0, std::string(info.param).find('-'));
                         });

// The first track's fields against the words of its own chunk, the 64-bit
// sample count above all: two different words at offsets 188 and 192, low
// word first, so a swapped order cannot pass.
TEST(RealDesktopDatabase, DecodeTheFirstTrack) {
    const std::string path = RealDatabase("desktop-1172tracks.itdb");
    if (path.empty()) GTEST_SKIP() << "real database desktop-1172tracks.itdb is not there";
    const std::vector<std::uint8_t> bytes = ReadBytes(path);
    // The expected words come from the raw bytes at the chunk's place in the file, not from the
    // decoders under test.
    const ChunkRecords records = ReadChunks(bytes);
    ASSERT_FALSE(records.tracks.empty());
    const std::size_t at = records.tracks.front().offset;
    const auto word = [&](std::size_t offset) {
        std::uint32_t v = 0;
        // Runs i from 3 down to 0, so the highest byte goes in first: 64 7A 1E 03 becomes
        // 0x031E7A64. at() throws when the offset lies past the end of the file.
        for (std::size_t i = 4; i-- > 0;) v = v << 8 | bytes.at(at + offset + i);
        return v;
    };
    ASSERT_NE(word(188), word(192));

    OpenedDatabase db(path);
    ASSERT_EQ(db.Result(), 0);
    ASSERT_NE(db->pFirstTrack, nullptr);
    const ItdbTrackHeader &h = db->pFirstTrack->header;
    EXPECT_EQ(Got(h.id), word(16));
    EXPECT_EQ(Got(h.filetype), word(24));
    EXPECT_EQ(Got(h.length), word(40));
    // The rate is the upper half of its word, as in the worked value 0xAC440000.
    EXPECT_EQ(Got(h.sample_rate), word(60) >> 16);
    // The high word is widened before the shift; shifting a 32-bit value by 32 is undefined.
    EXPECT_EQ(Got(h.sample_count), std::uint64_t{word(192)} << 32 | word(188));
}

}  // namespace
}  // namespace itdb::test
