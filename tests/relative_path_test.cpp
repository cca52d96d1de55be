// The path arithmetic behind relative paths, as text: normal forms and the
// way from one directory to a file.
#include <gtest/gtest.h>

#include <string>

#include "output/relative_path.h"

namespace itdb {
namespace {

TEST(RelativePath, LexicallyNormal) {
    const struct {
        const char *path;
        const char *normal;
    } cases[] = {
        {"/", "/"},
        {"//", "/"},
        {"/a", "/a"},
        {"/a/", "/a"},
        {"//a///b//", "/a/b"},
        {"/a/./b/.", "/a/b"},
        {"/a/../b", "/b"},
        {"/a/b/../../c", "/c"},
        {"/..", "/"},
        {"/../../a", "/a"},
        {"/a/..", "/"},
        {"/a/.../b", "/a/.../b"},
        {"/a/..b/.c", "/a/..b/.c"},
        {"/my dir/Ünï 夜/x.mp3", "/my dir/Ünï 夜/x.mp3"},
    };
    for (const auto &c : cases) EXPECT_EQ(LexicallyNormal(c.path), c.normal) << c.path;
}

TEST(RelativePath, RelativeTo) {
    const struct {
        const char *from;
        const char *to;
        const char *relative;
    } cases[] = {
        {"/m", "/m/iPod_Control/Music/F01/A.mp3", "iPod_Control/Music/F01/A.mp3"},
        {"/m/Playlists", "/m/iPod_Control/Music/F01/A.mp3", "../iPod_Control/Music/F01/A.mp3"},
        {"/m/a/b", "/m/x.mp3", "../../x.mp3"},
        {"/lists", "/m/x.mp3", "../m/x.mp3"},
        {"/", "/m/x.mp3", "m/x.mp3"},
        {"/m/x", "/", "../.."},
        {"/m", "/m", "."},
        // Components are compared whole: "/ab" is not inside "/a".
        {"/a", "/ab/x.mp3", "../ab/x.mp3"},
        {"/a b/c", "/a b/é/x.mp3", "../é/x.mp3"},
    };
    for (const auto &c : cases) EXPECT_EQ(RelativeTo(c.from, c.to), c.relative) << c.from << " -> " << c.to;
}

}  // namespace
}  // namespace itdb
