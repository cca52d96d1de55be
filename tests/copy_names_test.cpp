// The names tracks get in the copy: the default layout and templates, every
// component safe on the other systems' disks, collisions in file order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "copy_names.h"

// The cases name only the tags they set; the others keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace itdb2m3u {
namespace {

// A track's tags as a case states them; an empty text is no text.
struct Tags {
    // Names made from this path end in .mp3, so the extension is put in lower case; its stem,
    // ABCD, stands in for a title that is empty.
    std::string path = "/iPod_Control/Music/F00/ABCD.MP3";
    std::string title = "Song";
    std::string artist;
    std::string albumArtist;
    std::string album;
    std::string genre;
    // Zero stands for a tag that is not set: a template then writes "Unknown Track", and the
    // default layout leaves the number out.
    unsigned track = 0;
    unsigned disc = 0;
    unsigned discs = 0;
    unsigned year = 0;
    bool compilation = false;
};

// Records of tags, which must outlive them.
class Tracks {
public:
    explicit Tracks(std::vector<Tags> tags) : tags_(std::move(tags)), records_(tags_.size()) {
        for (std::size_t i = 0; i < tags_.size(); ++i) {
            // A reference, not a copy: the records are given pointers into these strings, and a
            // copy's would dangle after this pass of the loop.
            Tags &t = tags_[i];
            ItdbTrack &r = records_[i];
            r.strings.szPath = Text(t.path);
            r.strings.szTitle = Text(t.title);
            r.strings.szArtist = Text(t.artist);
            r.strings.szAlbumArtist = Text(t.albumArtist);
            r.strings.szAlbum = Text(t.album);
            r.strings.szGenre = Text(t.genre);
            r.header.track_number = t.track;
            r.header.disc_number = t.disc;
            r.header.total_discs = t.discs;
            r.header.year = t.year;
            r.header.compilation_flag = t.compilation ? 1 : 0;
        }
        // The addresses hold because records_ has its full size from the constructor's start and
        // never grows afterwards.
        for (const ItdbTrack &r : records_) pointers_.push_back(&r);
    }
    const std::vector<const ItdbTrack *> &All() const { return pointers_; }

private:
    // Takes the string by reference because the result points into it; an empty one gives null,
    // which is how a record says it lacks the text.
    static char *Text(std::string &text) { return text.empty() ? nullptr : text.data(); }

    // Must stay declared before records_: members are initialised in this order, and records_
    // takes its size from tags_, not from the parameter, which has been moved from by then.
    std::vector<Tags> tags_;
    std::vector<ItdbTrack> records_;
    std::vector<const ItdbTrack *> pointers_;
};

// std::string's own repeating constructor takes a single char, and a character of three bytes
// needs this.
std::string Repeat(const std::string &piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

const std::string kCjk = "\xE5\xA4\x9C";  // one 3-byte character

struct ComponentCase {
    std::string text;
    std::string safe;
};

TEST(CopyNames, ComponentsAreSafeOnEveryDisk) {
    // The cases fix the order of the steps. Cutting to 200 bytes comes before trimming: 199 x's
    // and ". tail" are 205 bytes, the cut leaves a dot at the end, and without it 199 remain.
    // "aux." loses its dot and is then still a reserved name, so it becomes "aux_". The underscore
    // for a reserved name goes before the first dot, as in "lpt9_.x.y", because the part before
    // that dot is what is reserved; COM0 and COM10 are not and stay.
    const ComponentCase cases[] = {
        {"a/b\\c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"},
        {"tab\there\x01\x1f\x7f", "tab_here___"},
        {"Trailing. . ", "Trailing"},
        {"...", "_"},
        {"..", "_"},
        {".hidden", "_hidden"},
        {"   ", "_"},
        {"", "_"},
        {"CON", "CON_"},
        {"con", "con_"},
        {"Nul.mp3", "Nul_.mp3"},
        {"aux.", "aux_"},
        {"COM1", "COM1_"},
        {"lpt9.x.y", "lpt9_.x.y"},
        {"COM0", "COM0"},
        {"CONSOLE", "CONSOLE"},
        {"CONIN$", "CONIN$_"},
        {"conout$.log", "conout$_.log"},
        {"COM\xC2\xB9", "COM\xC2\xB9_"},
        {"lpt\xC2\xB3.x", "lpt\xC2\xB3_.x"},
        {"CON .txt", "CON _.txt"},
        {"COM\xC2\xB4", "COM\xC2\xB4"},
        {"COM10", "COM10"},
        {std::string(250, 'x'), std::string(200, 'x')},
        // Byte 200 falls inside the 67th character: it goes whole.
        {std::string("a") + Repeat(kCjk, 70), std::string("a") + Repeat(kCjk, 66)},
        {std::string(199, 'x') + ". tail", std::string(199, 'x')},
        {"Stra\xC3\x9F"
         "e",
         "Stra\xC3\x9F"
         "e"},
    };
    for (const ComponentCase &c : cases) EXPECT_EQ(SafeComponent(c.text), c.safe) << c.text;
}

struct LayoutCase {
    const char *name;
    std::string layout;  // empty: the default
    std::vector<Tags> tracks;
    std::vector<std::string> names;
};

TEST(CopyNames, Layouts) {
    // Longer than a name may be. The name with its extension is held to 200 bytes: 196 t's and
    // ".mp3", then 192 t's, " (2)" and ".mp3". Two titles of 196 bytes that differ only in the
    // last share the stem of 192 once a number is needed, so the second pair's duplicate finds (2)
    // taken and gets (3).
    const std::string longTitle(300, 't');
    // Collisions ignore case, and a folder keeps the spelling it was first given: "Abba/gold" goes
    // to "ABBA/Gold". The third "song" finds (2) taken and gets (3); the title "Song (2)" then
    // finds that name gone and becomes "Song (2) (2)", while the .m4a clashes with nothing. The
    // disc is put before the track only when there are several discs and a track number: disc 2 of
    // 2, track 7 gives "2-07", disc 1 of 1 gives "07".
    const LayoutCase cases[] = {
        {"AlbumArtistThenArtist",
         "",
         {{.artist = "Band", .albumArtist = "Various", .album = "Hits", .track = 3},
          {.artist = "Band", .album = "Hits", .track = 12},
          {.title = "", .album = "Hits"}},
         {"Various/Hits/03 Song.mp3", "Band/Hits/12 Song.mp3", "Unknown Artist/Hits/ABCD.mp3"}},
        {"MissingTags", "", {{.title = ""}}, {"Unknown Artist/Unknown Album/ABCD.mp3"}},
        {"Compilation",
         "",
         {{.artist = "Band", .albumArtist = "Band", .album = "Mix", .track = 1, .compilation = true}},
         {"Compilations/Mix/01 Song.mp3"}},
        {"Discs",
         "",
         {{.artist = "A", .album = "B", .track = 7, .disc = 2, .discs = 2},
          {.artist = "A", .album = "B", .track = 7, .disc = 1, .discs = 1},
          {.artist = "A", .album = "B", .disc = 2, .discs = 2},
          {.artist = "A", .album = "B", .track = 123, .disc = 10, .discs = 12}},
         {"A/B/2-07 Song.mp3", "A/B/07 Song.mp3", "A/B/Song.mp3", "A/B/10-123 Song.mp3"}},
        {"CollisionsInCaseInFileOrder",
         "",
         {{.artist = "ABBA", .album = "Gold"},
          {.artist = "Abba", .album = "gold"},
          {.title = "song", .artist = "abba", .album = "GOLD"},
          {.title = "Song (2)", .artist = "ABBA", .album = "Gold"},
          {.path = "/x/ABCD.m4a", .artist = "ABBA", .album = "Gold"}},
         {"ABBA/Gold/Song.mp3", "ABBA/Gold/Song (2).mp3", "ABBA/Gold/song (3).mp3", "ABBA/Gold/Song (2) (2).mp3",
          "ABBA/Gold/Song.m4a"}},
        {"CollisionsInUnicodeCase",
         "",
         {{.title = "\xC3\x89t\xC3\xA9",
           .artist = "Zo\xC3\xA9",
           .album = "\xC3\x87"
                    "a"},
          {.title = "\xC3\xA9t\xC3\xA9",
           .artist = "zo\xC3\xA9",
           .album = "\xC3\xA7"
                    "a"},
          {.title = "\xCE\xA3\xCE\x8A\xCE\xA3\xCE\xA5\xCE\xA6\xCE\x9F\xCE\xA3",
           .artist = "ZO\xC3\x89",
           .album = "\xC3\x87"
                    "A"},
          {.title = "\xCF\x83\xCE\xAF\xCF\x83\xCF\x85\xCF\x86\xCE\xBF\xCF\x82",
           .artist = "Zo\xC3\xA9",
           .album = "\xC3\x87"
                    "a"},
          {.title = "Stra\xC3\x9F"
                    "e",
           .artist = "Zo\xC3\xA9",
           .album = "\xC3\x87"
                    "a"},
          {.title = "STRASSE",
           .artist = "Zo\xC3\xA9",
           .album = "\xC3\x87"
                    "a"},
          {.title = "\xE2\x84\xAA",
           .artist = "Zo\xC3\xA9",
           .album = "\xC3\x87"
                    "a"},
          {.title = "k",
           .artist = "Zo\xC3\xA9",
           .album = "\xC3\x87"
                    "a"}},
         // Zoé/Ça: "Été" and "été" (as exFAT and NTFS see them, one name);
         // ΣΊΣΥΦΟΣ and σίσυφος; Straße and STRASSE stay two, as they do
         // there; the Kelvin sign and k are one.
         {"Zo\xC3\xA9/\xC3\x87"
          "a/\xC3\x89t\xC3\xA9.mp3",
          "Zo\xC3\xA9/\xC3\x87"
          "a/\xC3\xA9t\xC3\xA9 (2).mp3",
          "Zo\xC3\xA9/\xC3\x87"
          "a/\xCE\xA3\xCE\x8A\xCE\xA3\xCE\xA5\xCE\xA6\xCE\x9F\xCE\xA3.mp3",
          "Zo\xC3\xA9/\xC3\x87"
          "a/\xCF\x83\xCE\xAF\xCF\x83\xCF\x85\xCF\x86\xCE\xBF\xCF\x82 (2).mp3",
          "Zo\xC3\xA9/\xC3\x87"
          "a/Stra\xC3\x9F"
          "e.mp3",
          "Zo\xC3\xA9/\xC3\x87"
          "a/STRASSE.mp3",
          "Zo\xC3\xA9/\xC3\x87"
          "a/\xE2\x84\xAA.mp3",
          "Zo\xC3\xA9/\xC3\x87"
          "a/k (2).mp3"}},
        {"UnsafeTagsAndReservedNames",
         "",
         {{.title = "CON", .artist = "AC/DC", .album = "Back: In Black?"},
          {.title = "Why?.", .artist = ".38 Special", .album = "nul"}},
         {"AC_DC/Back_ In Black_/CON_.mp3", "_38 Special/nul_/Why_.mp3"}},
        {"LongTitleLeavesRoomForSuffixAndExtension",
         "",
         {{.title = longTitle, .artist = "A", .album = "B"}, {.title = longTitle, .artist = "A", .album = "B"}},
         {"A/B/" + std::string(196, 't') + ".mp3", "A/B/" + std::string(192, 't') + " (2).mp3"}},
        {"LongTitlesCutToOneStemShareItsNumbers",
         "",
         {{.title = std::string(195, 't') + "1", .artist = "A", .album = "B"},
          {.title = std::string(195, 't') + "1", .artist = "A", .album = "B"},
          {.title = std::string(195, 't') + "2", .artist = "A", .album = "B"},
          {.title = std::string(195, 't') + "2", .artist = "A", .album = "B"}},
         {"A/B/" + std::string(195, 't') + "1.mp3", "A/B/" + std::string(192, 't') + " (2).mp3",
          "A/B/" + std::string(195, 't') + "2.mp3", "A/B/" + std::string(192, 't') + " (3).mp3"}},
        {"Template",
         "%genre/%year - %album/%disc.%track %artist - %title",
         {{.artist = "A", .album = "B", .genre = "Jazz", .track = 5, .disc = 1, .year = 1999}, {.title = ""}},
         {"Jazz/1999 - B/1.05 A - Song.mp3",
          "Unknown Genre/Unknown Year - Unknown Album/Unknown Disc.Unknown Track Unknown Artist - ABCD.mp3"}},
        {"TemplateAlbumArtistFolderSeparatorsAndPercent",
         "//%albumartist//100%% %title/",
         {{.artist = "A", .albumArtist = "V"}, {.artist = "A"}, {}},
         {"V/100% Song.mp3", "A/100% Song.mp3", "Unknown Artist/100% Song.mp3"}},
        {"TemplateCannotClimbOut", "../%title", {{}}, {"_/Song.mp3"}},
    };
    for (const LayoutCase &c : cases) {
        std::string error;
        // An empty layout picks the default here and is never passed on, as FromTemplate refuses
        // it. In a template, empty folders between slashes are dropped and %% gives one percent
        // sign, so "//%albumartist//100%% %title/" with album artist V yields "V/100% Song.mp3"; a
        // ".." turns into "_".
        const std::optional<Layout> layout = c.layout.empty() ? Layout() : Layout::FromTemplate(c.layout, &error);
        // Stops the test before *layout is used on an empty optional.
        ASSERT_TRUE(layout) << c.name << ": " << error;
        const Tracks tracks(c.tracks);
        EXPECT_EQ(CopyNames(tracks.All(), *layout), c.names) << c.name;
    }
}

TEST(CopyNames, TemplatesThatAreNone) {
    for (const char *text : {"%artist/%bogus", "%", "///", ""}) {
        // Fresh for each text, so a message from an earlier one cannot satisfy the check below.
        // "%artist/%bogus" fails for its unknown name though the first is known; "///" and "" have
        // no component left.
        std::string error;
        EXPECT_FALSE(Layout::FromTemplate(text, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

}  // namespace
}  // namespace itdb2m3u
