// The stand-in host's music-file test: decided by the file name's extension,
// what follows the last '.' of the last component (a leading '.' does not
// start one), compared case-insensitively.
#include <array>
#include <cstring>
#include <string_view>

#include "music_file.h"

namespace {

constexpr std::array<std::string_view, 9> kMusicExtensions = {"mp3", "m4a", "m4b",  "m4p", "aac",
                                                              "aa",  "aif", "aiff", "wav"};

bool EqualIgnoringCase(std::string_view a, std::string_view lowerCase) {
    if (a.size() != lowerCase.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lowerCase[i]) return false;
    }
    return true;
}

}  // namespace

bool itdb_host::IsMusicFile(const char *path) {
    if (!path) return false;
    std::string_view name(path);
    if (const std::size_t slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view extension = name.substr(dot + 1);
    for (std::string_view music : kMusicExtensions)
        if (EqualIgnoringCase(extension, music)) return true;
    return false;
}
