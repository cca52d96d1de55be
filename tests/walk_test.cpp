// The chunk walk: dispatch, trace, lists, header copies, the track index,
// and every way a file can fail to open or be malformed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <regex>
#include <string>

#include "host/host_services.h"
#include "support/failing_allocations.h"
#include "support/test_host.h"
#include "support/test_support.h"

namespace itdb::test {
namespace {

// The bracketed line the walk prints for every chunk it reads.
std::string PrefixLine(const char *code, std::size_t at, std::uint32_t hl, std::uint32_t len, std::uint32_t kind) {
    char buf[128];
    // The header length appears as `next`, in hex padded to six digits, so 0x68 prints as
    // 0x000068; the length and the entries are decimal.
    std::snprintf(buf, sizeof buf, "\n[code:%s, this:%s, next:0x%06lX, len:%ld, entries:%ld]\n", code, Hex6(at).c_str(),
                  static_cast<unsigned long>(hl), static_cast<long>(len), static_cast<long>(kind));
    return buf;
}

// A chunk that was read whole ends its trace with the offset the walk goes to next; for the last
// chunk that is the size of the file.
std::string Jump(std::size_t to) { return "jump to " + Hex6(to) + "\n"; }

std::string TraceOf(const std::vector<std::uint8_t> &bytes, int *result = nullptr) {
    // The first argument switches the trace on: the same bytes opened under Globals(0, 0) are
    // expected to print nothing.
    Globals globals(1, 0);
    testing::internal::CaptureStdout();
    int r;
    {
        // The handle lives in its own scope so that it is gone before the capture is read.
        OpenedDatabase db(bytes);
        r = db.Result();
        std::fflush(stdout);
    }
    if (result) *result = r;
    return testing::internal::GetCapturedStdout();
}

TEST(Walk, TracesEveryChunkKind) {
    // Each builder call returns the offset of the chunk it appends. The expected trace is put
    // together from these offsets, so a chunk can change size without the jumps having to be
    // worked out again by hand.
    ChunkBuilder b;
    const auto bd = b.Database(0x13, 0x68);
    const auto sd1 = b.ListSet(1);
    const auto lt = b.TrackList(1);
    const auto it = b.Track(7, 1, 20);
    const auto od1 = b.String(1, "Hi");
    const auto zz = b.Chunk("mhzz", 16, 5, 6);
    const auto sd2 = b.ListSet(2);
    const auto lp = b.PlaylistList(1);
    const auto yp = b.Playlist(1, 1, false, 20);
    const auto od2 = b.String(100, "x");
    const auto ip = b.PlaylistItem(7, 0, 20);
    const auto sd3 = b.ListSet(3);
    const auto sd9 = b.ListSet(9);
    const auto end = b.Size();

    std::string expected;
    expected += PrefixLine("mhbd", bd, 0x68, 0, 1) + Hex6(bd) + ": Beginning of database.\n" +
                "itunes_version=19 (7.x)\nchild_count=0\nidentity=0\nlanguage=00 (Unknown)\n" + Jump(sd1);
    expected += PrefixLine("mhsd", sd1, 0x60, 0, 1) + Hex6(sd1) + ": List of Songs\n" + Jump(lt);
    expected += PrefixLine("mhlt", lt, 0x5C, 1, 0) + Hex6(lt) + ": 1-item list\n" + Jump(it);
    expected += PrefixLine("mhit", it, 20, 20, 1) + Hex6(it) + ": 1-property item\nid=7\n" + Jump(od1);
    // The length 44 is 40 bytes before the text plus two bytes for each of the two characters. The
    // walk steps over a string by this total length, where it steps over other chunks by their
    // header length and so reaches their children. The text line names the offset after the
    // 16-byte prefix.
    expected += PrefixLine("mhod", od1, 24, 44, 1) + Hex6(od1 + 16) + ": Title: \"Hi\"\n" + Jump(zz);
    // An unknown code is no error: the trace gives its last two characters and the three numbers
    // of its prefix, and the walk goes on after its 16 bytes.
    expected += PrefixLine("mhzz", zz, 16, 5, 6) + Hex6(zz) + ": zz 16 5 6\n" + Jump(sd2);
    expected += PrefixLine("mhsd", sd2, 0x60, 0, 2) + Hex6(sd2) + ": List of Playlists\n" + Jump(lp);
    expected += PrefixLine("mhlp", lp, 0x5C, 1, 0) + Hex6(lp) + ": 1-item list\n" + Jump(yp);
    expected += PrefixLine("mhyp", yp, 20, 20, 1) + Hex6(yp) + ": 1-property playlist\nitem_count=1\n" + Jump(od2);
    // A string of kind 100 gets no text line, just the bracketed line and the jump.
    expected += PrefixLine("mhod", od2, 24, 42, 100) + Jump(ip);
    expected += PrefixLine("mhip", ip, 20, 20, 0) + Hex6(ip) + ": 0-property playlist item\n" +
                "podcast_grouping_flag=0\n" + Jump(sd3);
    expected += PrefixLine("mhsd", sd3, 0x60, 0, 3) + Hex6(sd3) + ": List of Podcast\n" + Jump(sd9);
    expected += PrefixLine("mhsd", sd9, 0x60, 0, 9) + Hex6(sd9) + ": Unknown (9)\n" + Jump(end);

    int result = -1;
    EXPECT_EQ(TraceOf(b.Bytes(), &result), expected);
    EXPECT_EQ(result, 0);

    Globals quiet(0, 0);
    testing::internal::CaptureStdout();
    {
        OpenedDatabase db(b.Bytes());
        EXPECT_EQ(db.Result(), 0);
        std::fflush(stdout);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(Walk, BuildsListsInFileOrderAndResetsItemsPerPlaylist) {
    ChunkBuilder b;
    b.Database();
    b.ListSet(1);
    b.TrackList(3);
    for (std::uint32_t id : {11u, 12u, 13u}) b.Track(id);
    b.ListSet(2);
    // This list declares three playlists but four come out below: the records follow the chunks
    // found, not the declared count.
    b.PlaylistList(3);
    b.Playlist(0, 2);
    b.PlaylistItem(11);
    b.PlaylistItem(12);
    // A playlist without items between two that have some shows that it neither keeps the items of
    // the one before nor takes those of the one after.
    b.Playlist(0, 0);
    b.Playlist(0, 1);
    b.PlaylistItem(13);
    // A list set of podcasts: its playlists join the one playlist list.
    b.ListSet(3);
    b.Playlist(0, 1);
    b.PlaylistItem(11);

    OpenedDatabase db(b.Bytes());
    ASSERT_EQ(db.Result(), 0);
    auto tracks = ListOf(db->pFirstTrack);
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_EQ(tracks[0]->header.id, 11u);
    EXPECT_EQ(tracks[2]->header.id, 13u);

    auto playlists = ListOf(db->pFirstPlaylist);
    ASSERT_EQ(playlists.size(), 4u);
    const std::vector<std::vector<std::uint32_t>> expectedItems = {{11, 12}, {}, {13}, {11}};
    for (std::size_t i = 0; i < playlists.size(); ++i) {
        std::vector<std::uint32_t> ids;
        for (auto *item : ListOf(playlists[i]->pFirstItem)) ids.push_back(item->header.track_id);
        EXPECT_EQ(ids, expectedItems[i]) << "playlist " << i;
    }
}

TEST(Walk, MatchesCodesOnTheirLastTwoCharacters) {
    ChunkBuilder b;
    b.Chunk("xxit", 0x270, 0x270, 1);  // a track, whatever its first two characters
    // The id is the first field after the 16-byte prefix, and this chunk starts at offset 0, so
    // the id is at 16.
    b.Put32(16, 42);
    b.String(1, "first");
    b.Chunk("mhia", 0x58, 0, 1);  // unknown: its strings land in the current track
    b.String(4, "artist");
    b.Chunk("mhit", 0x20, 0, 0);
    // The chunk just appended is 0x20 bytes long, so Size() - 0x20 is its start and 16 more is its
    // id.
    b.Put32(b.Size() - 0x20 + 16, 43);

    OpenedDatabase db(b.Bytes());
    ASSERT_EQ(db.Result(), 0);
    auto tracks = ListOf(db->pFirstTrack);
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0]->header.id, 42u);
    ASSERT_NE(tracks[0]->strings.szArtist, nullptr);
    EXPECT_STREQ(tracks[0]->strings.szArtist, "artist");
    // The artist was read before this track began, so it must not carry over to it.
    EXPECT_EQ(tracks[1]->strings.szArtist, nullptr);
}

TEST(Walk, CopiesAtMostTheHeaderPartOfEachTrack) {
    struct Case {
        std::uint32_t headerLength;
        std::size_t copied;  // bytes of the 244-byte header part that come from the chunk
    };
    // The bytes copied are the header length less the 16-byte prefix, capped at the 244 bytes of
    // the record: 156 gives 140, 244 gives 228, and 388 would give 372 but is cut to 244. The last
    // case fills the record and leaves no zero tail to check.
    for (const Case c : {Case{156, 140}, Case{244, 228}, Case{388, 244}}) {
        ChunkBuilder b;
        const auto at = b.Chunk("mhit", c.headerLength, c.headerLength, 0);
        // Non-zero bytes everywhere after the prefix, and a chunk after it.
        for (std::size_t i = at + 16; i < b.Size(); ++i) b.Put8(i, 0x5A);
        // A copy that ran past the end of a short track header would pick up bytes of this chunk
        // and break the zero check below.
        b.Chunk("mhzz", 16, 0x5A5A5A5A, 0x5A5A5A5A);

        OpenedDatabase db(b.Bytes());
        ASSERT_EQ(db.Result(), 0);
        ASSERT_NE(db->pFirstTrack, nullptr);
        const auto *bytes = reinterpret_cast<const std::uint8_t *>(&db->pFirstTrack->header);
        for (std::size_t i = c.copied; i < sizeof(ItdbTrackHeader); ++i)
            ASSERT_EQ(bytes[i], 0) << "header length " << c.headerLength << ", byte " << i;
        // The last copied byte belongs to a field that may have been decoded;
        // the first byte of the header part is `id`, copied as it stands.
        EXPECT_EQ(db->pFirstTrack->header.id, 0x5A5A5A5Au) << c.headerLength;
    }
}

TEST(Walk, IndexesEveryTrackById) {
    ChunkBuilder b;
    b.Database();
    // 4000000000 is above the signed 32-bit range, so its key comes out right only if the id is
    // treated as unsigned.
    for (std::uint32_t id : {5u, 4000000000u, 77u}) b.Track(id);
    OpenedDatabase db(b.Bytes());
    ASSERT_EQ(db.Result(), 0);
    for (ItdbTrack *t : ListOf(db->pFirstTrack)) {
        const std::string key = std::to_string(t->header.id);
        const char *value = KORUSzHashGetValue(phItemSet, key.c_str());
        ASSERT_NE(value, nullptr) << key;
        EXPECT_EQ(std::stoull(value), reinterpret_cast<std::uintptr_t>(t));
    }
    EXPECT_EQ(KORUSzHashGetValue(phItemSet, "6"), nullptr);
}

// What a malformed chunk leaves: result -1, one log line naming its offset,
// the records before it, and a handle that still closes.
struct MalformedCase {
    const char *name;
    std::vector<std::uint8_t> bytes;
    // The start of the bad chunk, which the log line must name, rather than the place of the bad
    // value inside it.
    std::size_t badOffset;
    std::size_t tracksBefore;
};

std::vector<MalformedCase> MalformedCases() {
    std::vector<MalformedCase> cases;
    // Most cases begin with a good database chunk and one good track, so that the test can see the
    // track survive the failed open.
    auto withTrack = [] {
        ChunkBuilder b;
        b.Database();
        b.Track(1);
        return b;
    };
    {
        auto b = withTrack();
        const auto at = b.Size();
        // Seven bytes hold the code and three of the four bytes of the header length, where a
        // prefix needs 16.
        b.Append(std::vector<std::uint8_t>{'m', 'h', 'i', 't', 1, 2, 3});
        cases.push_back({"prefix cut short", b.Bytes(), at, 1});
    }
    // The prefix alone takes 16 bytes, so 15 is the largest length that is too small. A length of
    // 0 would also leave the walk standing at the same offset.
    for (std::uint32_t hl : {0u, 1u, 15u}) {
        auto b = withTrack();
        const auto at = b.Chunk("mhit", hl, 0, 0);
        cases.push_back({"header length below 16", b.Bytes(), at, 1});
    }
    // The chunk has 0x270 bytes left in the file, so 0x271 is past the end by one. The other two
    // are the largest signed and unsigned 32-bit values, which a 32-bit sum with the offset could
    // wrap.
    for (std::uint32_t hl : {0x7FFFFFFFu, 0xFFFFFFFFu, 0x271u}) {
        auto b = withTrack();
        const auto at = b.Chunk("mhyp", 0x270, 0, 0);
        // The chunk is built at its real size first and its length field, 4 bytes in, is
        // overwritten afterwards, so the file itself does not grow with the false length.
        b.Put32(at + 4, hl);
        cases.push_back({"header length past the end", b.Bytes(), at, 1});
    }
    // A string with no text takes 40 bytes, so 41 is one past the end; 0 and 15 are shorter than
    // the prefix. The total length is the field at offset 8.
    for (std::uint32_t tl : {0u, 15u, 0xFFFFFFFFu, 41u}) {
        auto b = withTrack();
        const auto at = b.String(1, "");
        b.Put32(at + 8, tl);
        cases.push_back({"string total length", b.Bytes(), at, 1});
    }
    {
        ChunkBuilder b;
        b.Track(1);
        const auto at = b.Chunk("mhbd", 16, 0, 0);  // fits, but its 56-byte copy would not
        // The chunk now has 56 bytes from its start but 40 after its prefix, 16 short of what the
        // copy needs. Its own header length of 16 is valid, so the step to the next chunk would
        // not catch this.
        b.Append(std::vector<std::uint8_t>(40, 0));
        cases.push_back({"database header copy past the end", b.Bytes(), at, 1});
    }
    return cases;
}

TEST(Walk, StopsAtMalformedChunks) {
    for (const MalformedCase &c : MalformedCases()) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        {
            OpenedDatabase db(c.bytes);
            EXPECT_EQ(db.Result(), -1);
            EXPECT_EQ(ListOf(db->pFirstTrack).size(), c.tracksBefore);
            // One message exactly: the walk gives up at the first malformed chunk instead of
            // trying to find its way again.
            ASSERT_EQ(log.Messages().size(), 1u);
            const std::regex line("itunesdb\\(\\d+\\): malformed chunk at " + Hex6(c.badOffset));
            EXPECT_TRUE(std::regex_match(log.Messages()[0], line)) << log.Messages()[0];
            // Closed by hand, so that the emptied handle and the released table can be checked
            // while db is still in scope.
            EXPECT_EQ(CloseiTunesDB(&db.Db()), 0);
            EXPECT_EQ(db->pFirstTrack, nullptr);
            EXPECT_EQ(phItemSet, nullptr);
        }
    }
}

TEST(Walk, PrintsOnlyTheBracketedLineForAMalformedChunk) {
    ChunkBuilder b;
    // The header length of 0 is refused after the bracketed line is printed, so neither a detail
    // line nor a jump follows.
    const auto at = b.Chunk("mhyp", 0, 0, 0);
    LogCapture log;
    EXPECT_EQ(TraceOf(b.Bytes()), PrefixLine("mhyp", at, 0, 0, 0));
}

// How many allocations an open of these bytes makes.
unsigned long AllocationsToOpen(const std::vector<std::uint8_t> &bytes) {
    // An argument of 0 lets no allocation fail and starts the count afresh.
    FailAllocationAfter(0);
    OpenedDatabase db(bytes);
    EXPECT_EQ(db.Result(), 0);
    // Read while db is still open, so that the count covers the open and not the close.
    return AllocationsCounted();
}

// Strings after an mhip are the item's; after an mhip that got no record
// they are dropped, not given to the item before it or to the playlist.
TEST(Walk, StringsAfterAnItemGoToThatItemOnly) {
    ChunkBuilder b;
    b.Playlist(1, 3);
    b.String(1, "List");
    b.PlaylistItem(1, 1);
    b.String(1, "first");
    // Counted while the file ends with the first item. The walk makes the same allocations for
    // these chunks when more follow, so the next one, beforeItem2 + 1, is the record of item 2.
    // Adding a chunk before this line is fine; adding one between it and item 2 would make another
    // allocation fail.
    const unsigned long beforeItem2 = AllocationsToOpen(b.Bytes());
    b.PlaylistItem(2, 1);  // its record is the allocation after those
    b.String(1, "second");
    b.PlaylistItem(3, 1);
    b.String(1, "third");
    struct Case {
        const char *name;
        unsigned long failing;  // 0 for none
        std::vector<std::pair<std::uint32_t, const char *>> items;
    };
    const Case cases[] = {
        {"all allocated", 0, {{1, "first"}, {2, "second"}, {3, "third"}}},
        {"item 2 not allocated", beforeItem2 + 1, {{1, "first"}, {3, "third"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set just before the open and cleared just after it, so that the allocations of the
        // checks below cannot be the one that fails.
        FailAllocationAfter(c.failing);
        OpenedDatabase db(b.Bytes());
        FailAllocationAfter(0);
        // A lost record fails the open; what it kept stays.
        ASSERT_EQ(db.Result(), c.failing ? -1 : 0);
        ASSERT_NE(db->pFirstPlaylist, nullptr);
        // Had "second" fallen back to the playlist when its item was lost, it would show up here.
        EXPECT_STREQ(db->pFirstPlaylist->strings.szTitle, "List");
        std::vector<std::pair<std::uint32_t, std::string>> items;
        // An item without a title is listed as "(none)", since a std::string cannot be made from a
        // null pointer.
        for (const ItdbPlaylistItem *item : ListOf(db->pFirstPlaylist->pFirstItem))
            items.emplace_back(item->header.track_id, item->strings.szTitle ? item->strings.szTitle : "(none)");
        std::vector<std::pair<std::uint32_t, std::string>> expected;
        for (const auto &[id, title] : c.items) expected.emplace_back(id, title);
        EXPECT_EQ(items, expected);
    }
}

TEST(Walk, ReportsFilesThatCannotBeRead) {
    TempDir dir;
    const std::string empty = dir.File("empty.itdb");
    // Opening for writing and closing at once leaves a file of length 0, which opens well but
    // cannot be mapped.
    std::fclose(std::fopen(empty.c_str(), "w"));
    const std::string missing = dir.File("missing.itdb");
    struct Case {
        std::string path;
        std::string message;
    };
    // The missing file fails at the open itself. The empty file and the directory can both be
    // opened for reading and fail one step later, at the mapping, hence their different message.
    const Case cases[] = {
        {missing, "itunesdb: OpeniTunesDB\\(\\d+\\) - failed to open\\(" + missing + ", O_RDONLY, S_IRUSR\\)\n"},
        {empty, "itunesdb\\(\\d+\\): mmap failed"},
        {dir.Path().string(), "itunesdb\\(\\d+\\): mmap failed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        LogCapture log;
        // A zeroed handle counts as not open; one that already holds a database would be refused
        // before the file is looked at.
        ItdbDatabase db{};
        EXPECT_EQ(OpeniTunesDB(c.path.c_str(), &db), -1);
        EXPECT_EQ(db.pFirstTrack, nullptr);
        ASSERT_EQ(log.Messages().size(), 1u);
        EXPECT_TRUE(std::regex_match(log.Messages()[0], std::regex(c.message))) << log.Messages()[0];
        // A failed open leaves its empty table for the close to release.
        EXPECT_NE(phItemSet, nullptr);
        EXPECT_EQ(CloseiTunesDB(&db), 0);
        EXPECT_EQ(phItemSet, nullptr);
    }
}

TEST(Walk, ReportsATableThatCannotBeMade) {
    LogCapture log;
    ItdbDatabase db{};
    // The sample database opens without trouble in the other tests, so the failure here comes from
    // the table alone.
    FailNextTableAlloc();
    EXPECT_EQ(OpeniTunesDB(ITDB_SAMPLE_DATABASE, &db), -1);
    EXPECT_EQ(phItemSet, nullptr);
    EXPECT_EQ(db.pFirstTrack, nullptr);
    ASSERT_EQ(log.Messages().size(), 1u);
    EXPECT_TRUE(std::regex_match(log.Messages()[0], std::regex("itunesdb\\(\\d+\\): failed to alloc hash")));
    // There is neither a table nor a record to release, and the close still succeeds.
    EXPECT_EQ(CloseiTunesDB(&db), 0);
}

TEST(Walk, GoesOnWithoutRecordsThatCannotBeAllocated) {
    {
        ChunkBuilder b;
        b.Track(1);
        const unsigned long before = AllocationsToOpen(b.Bytes());
        b.Track(2);  // the allocation after those: it fails, and its strings have no home
        b.String(1, "two");
        b.Track(3);
        FailAllocationAfter(before + 1);
        OpenedDatabase db(b.Bytes());
        FailAllocationAfter(0);
        // The lost record makes the open return -1, yet the walk reads on to the end: track 3 is
        // in the list below. A caller must therefore still close a handle whose open failed.
        ASSERT_EQ(db.Result(), -1);
        auto tracks = ListOf(db->pFirstTrack);
        ASSERT_EQ(tracks.size(), 2u);
        EXPECT_EQ(tracks[0]->header.id, 1u);
        EXPECT_EQ(tracks[1]->header.id, 3u);
        // The string "two" must go neither to the track before the lost one nor to the track after
        // it.
        EXPECT_EQ(tracks[0]->strings.szTitle, nullptr);
        EXPECT_EQ(tracks[1]->strings.szTitle, nullptr);
        EXPECT_EQ(KORUSzHashGetValue(phItemSet, "2"), nullptr);
    }
    {
        ChunkBuilder b;
        b.Playlist(0, 1);
        b.PlaylistItem(1);
        const unsigned long before = AllocationsToOpen(b.Bytes());
        b.Playlist(0, 1);  // the allocation after those: fails, and its item is skipped
        b.PlaylistItem(2);
        b.Playlist(0, 1);
        b.PlaylistItem(3);
        FailAllocationAfter(before + 1);
        OpenedDatabase db(b.Bytes());
        FailAllocationAfter(0);
        ASSERT_EQ(db.Result(), -1);
        auto playlists = ListOf(db->pFirstPlaylist);
        ASSERT_EQ(playlists.size(), 2u);
        ASSERT_EQ(ListOf(playlists[0]->pFirstItem).size(), 1u);
        // The item of the lost playlist must not join the playlist before it, so this list still
        // has its one item.
        EXPECT_EQ(playlists[0]->pFirstItem->header.track_id, 1u);
        ASSERT_EQ(ListOf(playlists[1]->pFirstItem).size(), 1u);
        EXPECT_EQ(playlists[1]->pFirstItem->header.track_id, 3u);
    }
}

TEST(Walk, SkipsStringsAndItemsWithoutAReceivingRecord) {
    ChunkBuilder b;
    b.Database();
    b.String(1, "before any track");
    b.PlaylistItem(9);  // before any playlist
    b.Track(1);
    OpenedDatabase db(b.Bytes());
    // Strings and items with nowhere to go are skipped without an error, unlike a record that
    // could not be allocated, which makes the result -1.
    ASSERT_EQ(db.Result(), 0);
    ASSERT_EQ(ListOf(db->pFirstTrack).size(), 1u);
    EXPECT_EQ(db->pFirstTrack->strings.szTitle, nullptr);
    EXPECT_EQ(db->pFirstPlaylist, nullptr);
}

TEST(Handle, OpensClosesAndReopens) {
    ItdbDatabase db{};
    EXPECT_EQ(CloseiTunesDB(&db), 0);  // never opened
    ASSERT_EQ(OpeniTunesDB(ITDB_SAMPLE_DATABASE, &db), 0);
    ASSERT_NE(db.pFirstTrack, nullptr);
    void *firstIndex = phItemSet;
    ASSERT_NE(firstIndex, nullptr);
    EXPECT_EQ(CloseiTunesDB(&db), 0);
    EXPECT_EQ(db.pFirstTrack, nullptr);
    EXPECT_EQ(db.pFirstPlaylist, nullptr);
    EXPECT_EQ(phItemSet, nullptr);
    EXPECT_EQ(CloseiTunesDB(&db), 0);  // twice
    // The same handle is used again without being zeroed by hand, which works because the close
    // cleared it.
    ASSERT_EQ(OpeniTunesDB(ITDB_SAMPLE_DATABASE, &db), 0);
    // Five tracks are those of one open; tracks left over from the first would make the list
    // longer.
    EXPECT_EQ(ListOf(db.pFirstTrack).size(), 5u);
    EXPECT_EQ(CloseiTunesDB(&db), 0);
}

TEST(Handle, RefusesMissingAndAlreadyOpenHandles) {
    EXPECT_EQ(OpeniTunesDB(ITDB_SAMPLE_DATABASE, nullptr), -1);
    EXPECT_EQ(CloseiTunesDB(nullptr), -1);
    // A refused null handle must not leave a table behind, since there would be no handle to close
    // it with.
    EXPECT_EQ(phItemSet, nullptr);

    ItdbDatabase db{};
    ASSERT_EQ(OpeniTunesDB(ITDB_SAMPLE_DATABASE, &db), 0);
    ItdbTrack *first = db.pFirstTrack;
    void *index = phItemSet;
    // The capture starts after the first open, so the single message expected below belongs to the
    // second.
    LogCapture log;
    EXPECT_EQ(OpeniTunesDB(ITDB_SAMPLE_DATABASE, &db), -1);
    EXPECT_EQ(db.pFirstTrack, first);
    // The table is shared through a global, so the refused open must not replace it: the handle
    // that is still open relies on it.
    EXPECT_EQ(phItemSet, index);
    ASSERT_EQ(log.Messages().size(), 1u);
    EXPECT_TRUE(std::regex_match(log.Messages()[0], std::regex("itunesdb\\(\\d+\\): database handle is already open")));
    EXPECT_EQ(CloseiTunesDB(&db), 0);
}

TEST(Walk, OpensTheRealDatabases) {
    struct Case {
        const char *name;
        std::size_t tracks;
        std::size_t playlists;
    };
    int opened = 0;
    for (const Case c : {Case{"desktop-1172tracks.itdb", 1172, 13}, Case{"small-2tracks.itdb", 2, 4}}) {
        const std::string path = RealDatabase(c.name);
        // Each database is optional and is passed over when absent; the test counts as skipped
        // only if neither was found.
        if (path.empty()) continue;
        SCOPED_TRACE(c.name);
        OpenedDatabase db(path);
        EXPECT_EQ(db.Result(), 0);
        EXPECT_EQ(ListOf(db->pFirstTrack).size(), c.tracks);
        EXPECT_EQ(ListOf(db->pFirstPlaylist).size(), c.playlists);
        ++opened;
    }
    if (opened == 0) GTEST_SKIP() << "no real databases in ../shared/realdb/";
}

}  // namespace
}  // namespace itdb::test
