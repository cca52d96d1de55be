// A copy's plays and rating written into its own tags, for the music
// players and libraries that read them there. Only ever given a file this
// program wrote (a copy, before it takes its name); never a player's file.
#pragma once

#include <cstdint>
#include <string>

namespace itdb {

struct PlayTags {
    std::uint8_t rating = 0;  // 0-100 as a track record keeps it; 0: none
    std::uint32_t playCount = 0;
};

enum class TagWrite {
    kWritten,
    kNotTaggable,  // a format without tags for these (left as it is)
    kFailed,       // the file may be changed in part: what was there is no copy
};

// Writes tags into the file open at fd (read and write, its start the
// file's; fd is left open): ID3v2 POPM (rating 0-255 and counter) and
// TXXX FMPS_Rating (0.0-1.0) and FMPS_Playcount in MP3, WAV and AIFF; the
// freeform FMPS_Rating and FMPS_Playcount in MP4; RATING (0-100),
// FMPS_RATING and FMPS_PLAYCOUNT in a FLAC or Ogg Vorbis comment. No
// rating removes the ratings. kFailed sets cause.
TagWrite WritePlayTags(int fd, const char *name, const PlayTags &tags, std::string &cause) noexcept;

}  // namespace itdb
