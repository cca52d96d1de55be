// The stand-in host's music-file test: decided by the file name's extension.
#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <string>
#include <string_view>

#include "host/host_services.h"

namespace {

constexpr std::array<std::string_view, 9> kMusicExtensions = {"mp3", "m4a", "m4b", "m4p", "aac",
                                                              "aa",  "aif", "aiff", "wav"};

}  // namespace

extern "C" int BlMAVOIndexIsMusicFile(const char *path) {
    if (!path || !*path) return 0;
    try {
        std::string ext = std::filesystem::path(path).extension().string();
        if (ext.size() < 2) return 0;  // no extension, or a bare "."
        ext.erase(0, 1);
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return std::find(kMusicExtensions.begin(), kMusicExtensions.end(), ext) != kMusicExtensions.end();
    } catch (...) {
        return 0;
    }
}
