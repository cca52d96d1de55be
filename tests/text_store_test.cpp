// The string store: slot choice, the text's limits (cap, odd length, zero
// unit, surrogates, whole characters), the guard word, short chunks, the
// trace, replacement of earlier texts, failures, and real databases.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "records/records.h"
#include "support/failing_allocations.h"
#include "support/guarded_bytes.h"
#include "support/test_support.h"
#include "text/text_store.h"

namespace itdb::test {
namespace {

constexpr std::uint32_t kChunkOffset = 0x100;  // where the tests place a chunk
const std::string kPrefix = "0x000110: ";      // its trace prefix (offset + 16)

std::string Repeat(const std::string &s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

// An mhod exactly as long as its total length says.
std::vector<std::uint8_t> Mhod(std::uint32_t type, std::u16string_view text) {
    ChunkBuilder b;
    b.String(type, text);
    return b.Bytes();
}
std::vector<std::uint8_t> Mhod(std::uint32_t type, const std::string &utf8) { return Mhod(type, Utf16(utf8)); }

std::vector<std::uint8_t> MhodBytes(std::uint32_t type, std::vector<std::uint8_t> text, std::uint32_t guard = 0) {
    ChunkBuilder b;
    b.StringBytes(type, text, guard);
    return b.Bytes();
}

// A title chunk cut to a total length below 40: Store hands it over in
// guarded bytes, so a read past it faults.
std::vector<std::uint8_t> ShortMhod(std::uint32_t totalLength, std::uint32_t guard = 0) {
    ChunkBuilder b;
    b.StringBytes(1, std::vector<std::uint8_t>{'x', 0}, guard, totalLength);
    std::vector<std::uint8_t> bytes = b.Bytes();
    bytes.resize(totalLength);
    return bytes;
}

struct SlotInfo {
    std::uint32_t type;
    char *ItdbStrings::*member;
    const char *label;
};

const SlotInfo kSlots[] = {
    {1, &ItdbStrings::szTitle, "Title"},
    {2, &ItdbStrings::szPath, "Filename"},
    {3, &ItdbStrings::szAlbum, "Album"},
    {4, &ItdbStrings::szArtist, "Artist"},
    {5, &ItdbStrings::szGenre, "Genre"},
    {6, &ItdbStrings::szFiletype, "Filetype"},
    {7, &ItdbStrings::szEQ, "EQ_Setting"},
    {8, &ItdbStrings::szComment, "Comment"},
    {9, &ItdbStrings::szCategory, "Category"},
    {12, &ItdbStrings::szComposer, "Composer"},
    {13, &ItdbStrings::szGrouping, "Grouping"},
    {14, &ItdbStrings::szDescription, "Description"},
    {15, &ItdbStrings::szPodcastEnclosureURL, "Podcast_Enclosure_URL"},
    {16, &ItdbStrings::szPodcastRSSURL, "Podcast_RSS_URL"},
    {17, &ItdbStrings::szChapter, "Chapter_data"},
    {18, &ItdbStrings::szSubtitle, "Subtitle"},
    {19, &ItdbStrings::szShow, "Show"},
    {20, &ItdbStrings::szEpisode, "Episode"},
    {21, &ItdbStrings::szTVNetwork, "TV_Network"},
    {22, &ItdbStrings::szAlbumArtist, "Album_Artist"},
    {50, &ItdbStrings::szSmartPlaylistData, "Smart_Playlist_Data"},
    {51, &ItdbStrings::szSmartPlaylistRules, "Smart_Playlist_Rules"},
    {52, &ItdbStrings::szSmartPlaylistIndex, "Smart_Playlist_Index"},
};

const SlotInfo &SlotOf(std::uint32_t type) {
    for (const SlotInfo &s : kSlots)
        if (s.type == type) return s;
    throw std::invalid_argument("type without a slot");
}

std::string Label(std::uint32_t type, const std::string &text) {
    return std::string(SlotOf(type).label) + ": \"" + text + "\"\n";
}

class StringStore : public testing::Test {
protected:
    // Stores one chunk (placed at kChunkOffset) and returns its trace. The
    // chunk ends where an inaccessible page begins.
    std::string Store(std::uint32_t type, const std::vector<std::uint8_t> &chunk) {
        const GuardedBytes guarded(chunk);
        Globals globals(1, 0);
        testing::internal::CaptureStdout();
        StoreSlotText(arena_, &strings_, type, guarded.Data(), static_cast<std::uint32_t>(chunk.size()), kChunkOffset);
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }

    // Every slot but `except` is empty.
    void ExpectOtherSlotsEmpty(std::uint32_t except) {
        for (const SlotInfo &s : kSlots) {
            if (s.type != except) {
                EXPECT_EQ(strings_.*s.member, nullptr) << "type " << s.type;
            }
        }
    }

    Arena arena_;
    ItdbStrings strings_{};
};

TEST_F(StringStore, EveryTypeReachesItsSlotWithItsTraceLabel) {
    for (const SlotInfo &s : kSlots) {
        SCOPED_TRACE(s.label);
        strings_ = {};
        const std::string trace = Store(s.type, Mhod(s.type, ":a:b"));
        const std::string expected = s.type == 2 ? "/a/b" : ":a:b";
        ASSERT_NE(strings_.*s.member, nullptr);
        EXPECT_EQ(std::string(strings_.*s.member), expected);
        EXPECT_EQ(trace, kPrefix + s.label + ": \"" + expected + "\"\n");
        ExpectOtherSlotsEmpty(s.type);
    }
}

TEST_F(StringStore, TypesWithoutASlotChangeNothing) {
    Store(1, Mhod(1, "kept"));
    char *const title = strings_.szTitle;
    for (std::uint32_t type : {0u, 10u, 11u, 23u, 49u, 53u, 100u, 0xFFFFFFFFu}) {
        EXPECT_EQ(Store(type, Mhod(type, "dropped")), "") << type;
        EXPECT_EQ(strings_.szTitle, title);
        EXPECT_STREQ(strings_.szTitle, "kept");
        ExpectOtherSlotsEmpty(1);
    }
}

struct TextCase {
    const char *name;
    std::uint32_t type;
    std::vector<std::uint8_t> chunk;
    std::string text;  // what the slot holds afterwards
    bool traced;       // the label line follows the prefix (else it stays open)
};

void PrintTo(const TextCase &c, std::ostream *os) { *os << c.name; }

std::u16string Units(std::initializer_list<char16_t> units) { return std::u16string(units); }

class StoredText : public StringStore, public testing::WithParamInterface<TextCase> {};

TEST_P(StoredText, HoldsTheTextItsChunkAllows) {
    const TextCase &c = GetParam();
    const std::string trace = Store(c.type, c.chunk);
    char *stored = strings_.*SlotOf(c.type).member;
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(std::string(stored), c.text);
    EXPECT_EQ(trace, kPrefix + (c.traced ? Label(c.type, c.text) : ""));
    ExpectOtherSlotsEmpty(c.type);
}

const std::string kEmoji = "\xF0\x9F\x98\x80";    // U+1F600, a surrogate pair in UTF-16
const std::string kHan = "\xE4\xB8\xAD";          // U+4E2D, three bytes in UTF-8
const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD, for an unpaired surrogate

INSTANTIATE_TEST_SUITE_P(
    Cases, StoredText,
    testing::Values(
        TextCase{"ThreeCharsAtTotalLength46", 1, Mhod(1, "abc"), "abc", true},
        TextCase{"TotalLength40IsEmpty", 1, Mhod(1, ""), "", true},
        TextCase{"PathColonsBecomeSlashes", 2, Mhod(2, ":iPod_Control:Music:F01:A.mp3"),
                 "/iPod_Control/Music/F01/A.mp3", true},
        // Not ASCII: the path takes the decoder's way, and its colons still turn.
        TextCase{"WidePathColonsBecomeSlashes", 2, Mhod(2, ":" + kHan + ":b:"), "/" + kHan + "/b/", true},
        TextCase{"OtherTypesKeepColons", 8, Mhod(8, ":a:b:"), ":a:b:", true},
        TextCase{"DescriptionKeeps512Of600", 14, Mhod(14, Repeat("d", 600)), Repeat("d", 512), true},
        TextCase{"TitleKeeps254Of600", 1, Mhod(1, Repeat("t", 600)), Repeat("t", 254), true},
        TextCase{"CapCountsCodeUnits", 14, Mhod(14, Repeat(kEmoji, 300)), Repeat(kEmoji, 256), true},
        TextCase{"CapBeforeSlotInWideText", 2, Mhod(2, Repeat(kHan, 600)), Repeat(kHan, 512), true},
        TextCase{"OddLastByteIsALowByte", 1, MhodBytes(1, {'a', 0, 'b', 0, 0x41}), "abA", true},
        TextCase{"ZeroUnitEndsText", 1, Mhod(1, std::u16string(u"ab\0cd", 5)), "ab", true},
        TextCase{"SurrogatePairInTheMiddle", 1, Mhod(1, "a" + kEmoji + "b"), "a" + kEmoji + "b", true},
        // An unpaired surrogate is U+FFFD, and the text goes on:
        // lone high, lone low and a reversed pair, at the start,
        // in the middle and at the end.
        TextCase{"LoneHighAtTheStart", 1, Mhod(1, Units({0xD83D, u'C'})), kReplacement + "C", true},
        TextCase{"LoneHighInTheMiddle", 1, Mhod(1, Units({u'a', 0xD83D, u'b'})), "a" + kReplacement + "b", true},
        TextCase{"LoneHighAtTheEnd", 1, Mhod(1, Units({u'a', 0xD83D})), "a" + kReplacement, true},
        TextCase{"LoneLowAtTheStart", 4, Mhod(4, Units({0xDC00, u'C'})), kReplacement + "C", true},
        TextCase{"LoneLowInTheMiddle", 1, Mhod(1, Units({u'a', 0xDE00, u'b'})), "a" + kReplacement + "b", true},
        TextCase{"LoneLowAtTheEnd", 1, Mhod(1, Units({u'a', 0xDE00})), "a" + kReplacement, true},
        TextCase{"ReversedPairAtTheStart", 1, Mhod(1, Units({0xDE00, 0xD83D, u'b'})), kReplacement + kReplacement + "b",
                 true},
        TextCase{"ReversedPairInTheMiddle", 1, Mhod(1, Units({u'a', 0xDE00, 0xD83D, u'b'})),
                 "a" + kReplacement + kReplacement + "b", true},
        TextCase{"ReversedPairAtTheEnd", 1, Mhod(1, Units({u'a', 0xDE00, 0xD83D})), "a" + kReplacement + kReplacement,
                 true},
        // Two highs: the first is unpaired, the second pairs.
        TextCase{"HighBeforeAPair", 1, Mhod(1, Units({0xD83D, 0xD83D, 0xDE00})), kReplacement + kEmoji, true},
        TextCase{"HighBeforeTheOddByte", 1, MhodBytes(1, {0x3D, 0xD8, 0x41}), kReplacement + "A", true},
        // The slot takes it whole or not at all, as any character.
        TextCase{"ReplacementFillingTheCap", 1, Mhod(1, std::u16string(251, u'a') + Units({0xD83D})),
                 Repeat("a", 251) + kReplacement, true},
        TextCase{"ReplacementCutByTheCap", 1, Mhod(1, std::u16string(252, u'a') + Units({0xD83D, u'b'})),
                 Repeat("a", 252), true},
        TextCase{"PairFillingTheCapExactly", 1, Mhod(1, Repeat("a", 250) + kEmoji), Repeat("a", 250) + kEmoji, true},
        TextCase{"PairCutByTheCap", 1, Mhod(1, Repeat("a", 251) + kEmoji), Repeat("a", 251), true},
        TextCase{"WideTextCutToWholeCharacters", 1, Mhod(1, Repeat(kHan, 100)), Repeat(kHan, 84), true},
        TextCase{"ByteOrderMarkIsText", 1, Mhod(1, Units({0xFEFF, u'x'})), "\xEF\xBB\xBFx", true},
        TextCase{"GuardWordSetLeavesTraceOpen", 1, MhodBytes(1, {'a', 0}, 1), "", false},
        TextCase{"TotalLength16", 1, ShortMhod(16), "", true},
        // Bytes 20..22 of the guard word are set but the word does not fit.
        TextCase{"TotalLength23", 1, ShortMhod(23, 1), "", true}, TextCase{"TotalLength24", 1, ShortMhod(24), "", true},
        TextCase{"TotalLength24GuardSet", 1, ShortMhod(24, 1), "", false},
        TextCase{"TotalLength39", 1, ShortMhod(39), "", true}),
    [](const testing::TestParamInfo<TextCase> &info) { return std::string(info.param.name); });

// ASCII texts are narrowed and their colons turned many bytes at a time,
// with a shorter step for the rest: every length up to past the third step
// of sixteen, each character different from its neighbours so that a byte
// out of place shows, the chunk ending where a read past it faults; a path
// of each length with colons at every third place.
TEST_F(StringStore, AsciiTextsOfEveryLengthArriveWhole) {
    for (std::size_t n = 0; n <= 70; ++n) {
        SCOPED_TRACE("length " + std::to_string(n));
        std::string title;
        std::string path;
        std::string slashed;
        for (std::size_t i = 0; i < n; ++i) {
            title += static_cast<char>(' ' + (i * 37 + n) % 95);
            const char c = i % 3 == 0 ? ':' : static_cast<char>('a' + (i + n) % 26);
            path += c;
            slashed += c == ':' ? '/' : c;
        }
        Store(1, Mhod(1, title));
        Store(2, Mhod(2, path));
        EXPECT_EQ(std::string(strings_.szTitle), title);
        EXPECT_EQ(std::string(strings_.szPath), slashed);
    }
}

// The ASCII test looks at eight units at a step: a zero unit or a wide
// one at every place of texts of every length up to past the second step,
// the wide one before the zero one, next to it and far from it, and after.
TEST_F(StringStore, ZeroAndWideUnitsAreSeenAtEveryPlace) {
    const std::string kWide = "\xC3\xA9";  // U+00E9, one unit
    for (std::size_t n = 1; n <= 40; ++n) {
        std::string base;
        for (std::size_t i = 0; i < n; ++i) base += static_cast<char>('a' + (i + n) % 26);
        for (std::size_t k = 0; k < n; ++k) {
            SCOPED_TRACE("length " + std::to_string(n) + ", place " + std::to_string(k));
            std::u16string zero = Utf16(base);
            zero[k] = 0;
            Store(1, Mhod(1, zero));
            EXPECT_EQ(std::string(strings_.szTitle), base.substr(0, k));
            const std::string wide = base.substr(0, k) + kWide + base.substr(k + 1);
            Store(1, Mhod(1, wide));
            EXPECT_EQ(std::string(strings_.szTitle), wide);
            for (std::size_t z : {k / 2, k + 1, n - 1}) {
                if (z >= n || z == k) continue;
                std::u16string both = Utf16(wide);
                both[z] = 0;
                Store(1, Mhod(1, both));
                const std::string kept = z < k ? base.substr(0, z) : wide.substr(0, z + 1);
                EXPECT_EQ(std::string(strings_.szTitle), kept) << "zero at " << z;
            }
        }
    }
}

// Other texts are converted straight into their buffer, eight units a
// step where the processor allows: a character of two, three and four
// bytes at every place of texts of every length up to past the fifth step,
// as a title and as a path (colons around it), each chunk ending where a
// read past it faults.
TEST_F(StringStore, WideTextsOfEveryLengthAndPlaceArriveWhole) {
    for (const std::string &wide : {std::string("\xC3\xA9"), kHan, kEmoji}) {
        for (std::size_t n = 1; n <= 41; ++n) {
            for (std::size_t k = 0; k < n; ++k) {
                SCOPED_TRACE("length " + std::to_string(n) + ", place " + std::to_string(k));
                std::string title;
                std::string path;
                std::string slashed;
                for (std::size_t i = 0; i < n; ++i) {
                    const char c = static_cast<char>('a' + (i * 7 + n) % 26);
                    title += i == k ? wide : std::string(1, c);
                    path += i == k ? wide : std::string(1, i % 4 == 1 ? ':' : c);
                    slashed += i == k ? wide : std::string(1, i % 4 == 1 ? '/' : c);
                }
                Store(1, Mhod(1, title));
                Store(2, Mhod(2, path));
                ASSERT_EQ(std::string(strings_.szTitle), title);
                ASSERT_EQ(std::string(strings_.szPath), slashed);
            }
        }
    }
}

TEST_F(StringStore, LastChunkOfATypeWins) {
    Store(1, Mhod(1, "first"));
    Store(4, Mhod(4, "artist"));
    Store(1, Mhod(1, "second"));
    EXPECT_STREQ(strings_.szTitle, "second");
    EXPECT_STREQ(strings_.szArtist, "artist");

    // Even when the last one's text cannot be read.
    EXPECT_EQ(Store(1, MhodBytes(1, {'x', 0}, 1)), kPrefix);
    EXPECT_STREQ(strings_.szTitle, "");
}

// Slots of 4096 bytes, each given a buffer of its text's length.
TEST_F(StringStore, BufferHoldsJustTheText) {
    const std::size_t before = arena_.Usage().carved;
    Store(2, Mhod(2, ":a:b"));
    EXPECT_LT(arena_.Usage().carved - before, 64u);
    Store(14, Mhod(14, ""));
    EXPECT_LT(arena_.Usage().carved - before, 128u);
    EXPECT_STREQ(strings_.szPath, "/a/b");
    EXPECT_STREQ(strings_.szDescription, "");
    // A converted text gives back what its worst case did not use: 100
    // units could take 300 bytes; these take 200.
    const std::size_t wide = arena_.Usage().carved;
    Store(14, Mhod(14, Repeat("\xC3\xA9", 100)));
    EXPECT_LT(arena_.Usage().carved - wide, 240u);
    EXPECT_EQ(std::string(strings_.szDescription), Repeat("\xC3\xA9", 100));
}

TEST_F(StringStore, FailedAllocationEmptiesTheSlot) {
    Store(1, Mhod(1, "old"));
    FailAllocationAfter(1);
    const std::string trace = Store(1, Mhod(1, "new"));
    FailAllocationAfter(0);
    EXPECT_EQ(trace, "");
    EXPECT_EQ(strings_.szTitle, nullptr);  // "old" stays in the arena until it goes
}

TEST_F(StringStore, ATextCutInsideAPairDoesNotDisturbTheNext) {
    Store(1, Mhod(1, Units({u'a', 0xD83D})));
    Store(3, Mhod(3, "xyz"));
    Store(4, Mhod(4, "a" + kEmoji));
    EXPECT_EQ(std::string(strings_.szTitle), "a" + kReplacement);
    EXPECT_STREQ(strings_.szAlbum, "xyz");
    EXPECT_EQ(std::string(strings_.szArtist), "a" + kEmoji);
}

TEST(StringSlots, RefuseMissingSlotsAndTypesWithoutASlot) {
    Arena arena;
    char *buffer = nullptr;
    EXPECT_EQ(AllocSlotText(arena, nullptr, 1, 8, buffer), -1);
    ItdbStrings strings{};
    EXPECT_EQ(AllocSlotText(arena, &strings, 10, 8, buffer), -1);
    EXPECT_EQ(buffer, nullptr);
    ASSERT_EQ(AllocSlotText(arena, &strings, 2, 8, buffer), 0);
    EXPECT_EQ(buffer, strings.szPath);
}

// Through the walk: what the trace looks like around a string chunk, and a
// string chunk that runs past the end of the file.
TEST(StringWalk, TraceLineAndOpenPrefixContinuedByTheJump) {
    ChunkBuilder b;
    b.Database();
    b.Track(1, 3);
    const std::size_t title = b.String(1, "abc");
    b.String(4, "old");
    const std::size_t guarded = b.StringBytes(4, std::vector<std::uint8_t>{'n', 0, 'e', 0, 'w', 0}, 1);

    Globals globals(1, 0);
    testing::internal::CaptureStdout();
    OpenedDatabase db(b.Bytes());
    std::fflush(stdout);
    const std::string trace = testing::internal::GetCapturedStdout();

    EXPECT_EQ(db.Result(), 0);
    EXPECT_NE(trace.find(Hex6(title + 16) + ": Title: \"abc\"\njump to " + Hex6(title + 46) + "\n"), std::string::npos)
        << trace;
    EXPECT_NE(trace.find(Hex6(guarded + 16) + ": jump to " + Hex6(guarded + 46) + "\n"), std::string::npos) << trace;
    ASSERT_NE(db->pFirstTrack, nullptr);
    EXPECT_STREQ(db->pFirstTrack->strings.szTitle, "abc");
    EXPECT_STREQ(db->pFirstTrack->strings.szArtist, "");
}

TEST(StringWalk, ChunkRunningPastTheEndIsMalformed) {
    ChunkBuilder b;
    b.Database();
    b.Track(1, 1);
    const std::size_t at = b.StringBytes(1, std::vector<std::uint8_t>{'a', 0, 'b', 0, 'c', 0}, 0, 47);
    LogCapture log;
    OpenedDatabase db(b.Bytes());
    EXPECT_EQ(db.Result(), -1);
    ASSERT_EQ(log.Messages().size(), 1u);
    const std::regex line(R"(itunesdb\(\d+\): malformed chunk at )" + Hex6(at));
    EXPECT_TRUE(std::regex_match(log.Messages()[0], line)) << log.Messages()[0];
}

// Real databases, decoded by hand once.
TEST(StringRealDatabase, SmallDatabaseTracksAndPlaylistNames) {
    const std::string path = RealDatabase("small-2tracks.itdb");
    if (path.empty()) GTEST_SKIP() << "small-2tracks.itdb not found";
    OpenedDatabase db(path);
    ASSERT_EQ(db.Result(), 0);
    const auto tracks = ListOf(db->pFirstTrack);
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_STREQ(tracks[0]->strings.szTitle, "終わりへ向かう始まりの歌");
    EXPECT_STREQ(tracks[0]->strings.szArtist, "supercell");
    EXPECT_STREQ(tracks[0]->strings.szAlbum, "Today Is A Beautiful Day");
    EXPECT_STREQ(tracks[0]->strings.szFiletype, "AAC 音訊檔");
    EXPECT_STREQ(tracks[0]->strings.szPath, "/iPod_Control/Music/F01/IQZL.m4a");
    EXPECT_STREQ(tracks[1]->strings.szTitle, "君の知らない物語");
    EXPECT_STREQ(tracks[1]->strings.szPath, "/iPod_Control/Music/F01/RSEG.m4a");

    std::vector<std::string> names;
    for (ItdbPlaylist *p : ListOf(db->pFirstPlaylist))
        names.emplace_back(p->strings.szTitle ? p->strings.szTitle : "-");
    EXPECT_EQ(names, (std::vector<std::string>{"IPOD", "IPOD", "音樂", "書籍"}));
}

TEST(StringRealDatabase, DesktopDatabaseTracks) {
    const std::string path = RealDatabase("desktop-1172tracks.itdb");
    if (path.empty()) GTEST_SKIP() << "desktop-1172tracks.itdb not found";
    OpenedDatabase db(path);
    ASSERT_EQ(db.Result(), 0);
    const auto tracks = ListOf(db->pFirstTrack);
    ASSERT_EQ(tracks.size(), 1172u);
    const ItdbStrings &first = tracks.front()->strings;
    EXPECT_STREQ(first.szTitle, "Aria");
    EXPECT_STREQ(first.szArtist, "Alan Sorrenti");
    EXPECT_STREQ(first.szPath, "/iPod_Control/Music/F14/RBVK.m4a");
    const ItdbStrings &quoted = tracks[tracks.size() - 2]->strings;
    EXPECT_STREQ(quoted.szTitle, "Bjarne Stroustrup \u201cWriting Good C  14\u201d");
    EXPECT_STREQ(quoted.szArtist, "CppCon 2015");
    EXPECT_STREQ(quoted.szPath, "/iPod_Control/Music/F03/w06438.m4v");
    const ItdbStrings &greatBalls = tracks[501]->strings;
    EXPECT_STREQ(greatBalls.szTitle, "Great Balls of Fire");
    EXPECT_STREQ(greatBalls.szArtist, "Jerry Lee Lewis");
    EXPECT_STREQ(greatBalls.szPath, "/iPod_Control/Music/F17/QGQP.mp3");
}

}  // namespace
}  // namespace itdb::test
