#include "output/scrobbler_log.h"

#include <charconv>
#include <cstdint>

#include "output/history_text.h"
#include "output/put_text.h"
#include "output/whole_text.h"

namespace itdb {
namespace {

// Eight fields, seven tabs between them, and the line feed; the numbers at
// their widest: the track number and the length 32-bit, the time 64-bit.
constexpr std::size_t kFixedRoom = 7 + 1 + 10 + 10 + 1 + 20;

template <typename Number>
char *PutNumber(char *out, Number value) {
    return std::to_chars(out, out + 20, value).ptr;
}

void WritePlay(const Play &play, OutputFile &file) {
    const ItdbTrack &track = *play.track;
    const std::string_view artist = WholeText(track.strings.szArtist);
    const std::string_view album = WholeText(track.strings.szAlbum);
    const std::string_view title = WholeText(track.strings.szTitle);
    char *out = file.Reserve(kFixedRoom + LogFieldRoom(artist.size()) + LogFieldRoom(album.size()) +
                             LogFieldRoom(title.size()));
    if (!out) return;  // the file has failed, and said so
    out = PutLogField(out, artist);
    *out++ = '\t';
    out = PutLogField(out, album);
    *out++ = '\t';
    out = PutLogField(out, title);
    *out++ = '\t';
    if (track.header.track_number != 0) out = PutNumber(out, track.header.track_number);
    *out++ = '\t';
    out = PutNumber(out, track.header.length / 1000u);
    *out++ = '\t';
    // Listened to: a skip count cannot tell a play of less than half the
    // track ("S"), and skips are not written.
    *out++ = 'L';
    *out++ = '\t';
    out = PutNumber(out, WallClockCount(play.time));
    // The MusicBrainz id is not known; its field is there, empty, since
    // strict readers want all eight.
    *out++ = '\t';
    *out++ = '\n';
    file.Commit(out);
}

}  // namespace

std::string_view ScrobblerLogHeading() {
    return "#AUDIOSCROBBLER/1.1\n"
           "#TZ/UNKNOWN\n"
           "#CLIENT/libitunesdb " ITDB_LIBRARY_VERSION "\n";
}

unsigned long WriteScrobblerLog(PlaysInOrder &plays, OutputFile &file) {
    file.Write(ScrobblerLogHeading());
    unsigned long written = 0;
    for (Play play{}; plays.Next(play); ++written) WritePlay(play, file);
    return written;
}

}  // namespace itdb
