// Playlist names that try to lead the export out of its directory: every
// file it writes must land directly inside the output directory, and the
// rest of the tree around it must stay exactly as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace itdb::test {
namespace {

namespace fs = std::filesystem;

// A tree around the output directory, with things an escape would touch:
// files named as the escaping names would make them one or two levels up.
struct Surroundings {
    TempDir root;
    fs::path outdir;

    Surroundings() {
        const fs::path parent = root.Path() / "a" / "b";
        fs::create_directories(parent);
        outdir = parent / "out";
        for (const fs::path &p : {root.Path() / "x.m3u", root.Path() / "a" / "x.m3u", parent / "..m3u",
                                  parent / "tracks.m3u", root.Path() / "keep.txt"})
            WriteText(p, "untouched " + p.filename().string());
    }

    static void WriteText(const fs::path &p, const std::string &text) {
        ChunkBuilder b;
        b.Append(std::vector<std::uint8_t>(text.begin(), text.end()));
        b.WriteTo(p.string());
    }
};

// Opens a database of one music track and the given playlists (each
// holding the track), exports it into outdir and returns the result.
int OpenAndSave(const std::vector<std::string> &names, const fs::path &outdir) {
    std::vector<PlaylistDef> playlists;
    for (const std::string &name : names) playlists.push_back({name, {1}, false});
    const ChunkBuilder b = BuildDatabase({{1, {{1, "Song"}, {2, ":Music:song.mp3"}}, 61000, 128, 44100}}, playlists);
    Globals quiet(0, 0);
    OpenedDatabase db(b.Bytes());
    EXPECT_EQ(db.Result(), 0);
    return SaveiTunesDB(&db.Db(), outdir.c_str(), "/mnt");
}

// The export changed nothing that was there and added only the output
// directory and the given files directly inside it.
void ExpectOnlyInside(const Tree &before, const Tree &after, const std::vector<std::string> &files) {
    for (const auto &[path, contents] : before) {
        const auto it = after.find(path);
        ASSERT_NE(it, after.end()) << path << " was removed";
        EXPECT_EQ(it->second, contents) << path << " was changed";
    }
    std::set<std::string> added;
    for (const auto &entry : after)
        if (!before.count(entry.first)) added.insert(entry.first);
    std::set<std::string> expected = {"a/b/out"};
    for (const std::string &f : files) expected.insert("a/b/out/" + f);
    EXPECT_EQ(added, expected);
}

TEST(ExportEscape, NamesThatPointElsewhereStayInTheOutputDirectory) {
    struct Case {
        std::string name;
        std::string file;  // the file it must be written to, inside outdir
    };
    const std::vector<Case> cases = {
        // As the copies' names: trailing dots go, what FAT, exFAT and NTFS
        // refuse and control characters are '_'; names that then meet take
        // "~N".
        {"..", "_.m3u"},
        {".", "_~2.m3u"},
        {"../../x", ".._.._x.m3u"},
        {"/", "_~3.m3u"},
        {"/etc/passwd", "_etc_passwd.m3u"},
        {"..\\..\\x", ".._.._x~2.m3u"},
        {"bell\x07 esc\x1b del\x7f", "bell__esc__del_.m3u"},
        {"tab\there", "tab_here.m3u"},
        {"new\nline", "new_line.m3u"},
        {"cr\rreturn", "cr_return.m3u"},
    };
    Surroundings s;
    const Tree before = TreeUnder(s.root.Path());
    std::vector<std::string> names;
    std::vector<std::string> files = {"tracks.m3u"};
    for (const Case &c : cases) {
        names.push_back(c.name);
        files.push_back(c.file);
    }
    EXPECT_EQ(OpenAndSave(names, s.outdir), 0);
    const Tree after = TreeUnder(s.root.Path());
    ExpectOnlyInside(before, after, files);

    // Each file is its playlist's: the heading, then the one track.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const auto it = after.find("a/b/out/" + c.file);
        ASSERT_NE(it, after.end());
        EXPECT_EQ(it->second.rfind("#[Playlists]\n#<", 0), 0u) << it->second;
        EXPECT_NE(it->second.find("#title: Song\n"), std::string::npos) << it->second;
        EXPECT_NE(it->second.find("\n/mnt/Music/song.mp3\n\n"), std::string::npos) << it->second;
    }
}

// A name longer than a directory entry may be is cut to fit: every
// playlist still gets its file, directly inside the output directory.
TEST(ExportEscape, OverLongNamesAreCutToFit) {
    const std::string longest(255 - 4, 'n');  // with ".m3u", the longest entry name
    const std::string tooLong(300, 'o');
    Surroundings s;
    const Tree before = TreeUnder(s.root.Path());
    EXPECT_EQ(OpenAndSave({"First", longest, tooLong, "Later"}, s.outdir), 0);
    const Tree after = TreeUnder(s.root.Path());
    ExpectOnlyInside(
        before, after,
        {"tracks.m3u", "First.m3u", std::string(240, 'n') + ".m3u", std::string(240, 'o') + ".m3u", "Later.m3u"});
}

}  // namespace
}  // namespace itdb::test
