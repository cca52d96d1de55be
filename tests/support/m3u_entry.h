// One track's entry in a playlist of the comment format (m3u), line by
// line, as the export writes it: the tests compose what they expect from it.
#pragma once

#include <string>

namespace itdb::test {

inline std::string M3uEntry(const std::string &title, const std::string &artist, const std::string &album,
                            const std::string &genre, const std::string &duration, const std::string &bitrate,
                            const std::string &frequency, const std::string &pathLine) {
    return "#title: " + title + "\n#artist: " + artist + "\n#album: " + album + "\n#genre: " + genre +
           "\n#duration: " + duration + "\n#bitrate: " + bitrate + "\n#frequency: " + frequency + "\n" + pathLine +
           "\n\n";
}

}  // namespace itdb::test
