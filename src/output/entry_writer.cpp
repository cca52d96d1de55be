/*
 * Composes playlist text directly in the output file's buffer. Each entry or playlist heading
 * first adds up the most bytes it can need, reserves them once, writes through a moving pointer
 * and commits the end it reached. Nothing here returns a result: a failure stays with the
 * OutputFile, where the caller has to look for it.
 */
#include "output/entry_writer.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <new>

#include "output/line_breaks.h"
#include "output/put_text.h"
#include "output/whole_text.h"

namespace itdb {
namespace {

// The most digits, sign included, of a 32-bit number.
constexpr std::size_t kNumberRoom = 11;

// Each label after the first starts with the line break that ends the line before it, so the
// values are written without one.
constexpr std::string_view kTitle = "#title: ";
constexpr std::string_view kArtist = "\n#artist: ";
constexpr std::string_view kAlbum = "\n#album: ";
constexpr std::string_view kGenre = "\n#genre: ";
constexpr std::string_view kDuration = "\n#duration: ";
constexpr std::string_view kBitrate = "\n#bitrate: ";
constexpr std::string_view kFrequency = "\n#frequency: ";
constexpr std::string_view kPathLine = "\n";
constexpr std::string_view kEnd = "\n\n";

// The labels take 75 bytes and three numbers at their widest 33, so 108 in all. A label or number
// added to the entry must be added here too, or the writes can run past the reserved room.
constexpr std::size_t kFixedRoom = kTitle.size() + kArtist.size() + kAlbum.size() + kGenre.size() + kDuration.size() +
                                   kBitrate.size() + kFrequency.size() + kPathLine.size() + kEnd.size() +
                                   3 * kNumberRoom;

constexpr std::string_view kExtinf = "#EXTINF:";
constexpr std::string_view kDisplayName = ",";
constexpr std::string_view kArtistTitle = " - ";
// An upper bound of 25 bytes: the separator is counted even when artist or title is missing, and
// "-1" fits in the number's room.
constexpr std::size_t kExtendedFixedRoom =
    kExtinf.size() + kNumberRoom + kDisplayName.size() + kArtistTitle.size() + 2 * kPathLine.size();

// Returns the position after the last digit and writes no terminating zero. The error code of
// to_chars is not looked at, which holds only while values are at most 32 bits wide.
template <typename Number>
char *PutNumber(char *out, Number value) {
    return std::to_chars(out, out + kNumberRoom, value).ptr;
}

}  // namespace

EntryWriter::EntryWriter(const char *prefix, PlaylistFormat format, const RelativePaths *relative,
                         const TrackPathTable *own)
    : paths_(prefix, relative, own), format_(format) {}

void EntryWriter::Entry(const ItdbTrack &track, OutputFile &file) const {
    // The path is composed from the prefix and the path as they are in the
    // records; line breaks become spaces only as it is written.
    WorkingString scratch;
    // The head and tail are views that may point into scratch, so scratch is declared outside the
    // try and lives until the entry is written.
    ComposedPath path;
    try {
        path = paths_.Of(track, scratch);
    } catch (const std::bad_alloc &) {
        // Running out of memory for the path becomes a failure of the file, and no part of this
        // entry is written.
        file.Fail(ENOMEM);
        return;
    }
    if (format_ == PlaylistFormat::kM3u8)
        M3u8Entry(track, path.head, path.tail, file);
    else
        M3uEntry(track, path.head, path.tail, file);
}

void EntryWriter::M3uEntry(const ItdbTrack &track, std::string_view prefix, std::string_view path,
                           OutputFile &file) const {
    const ItdbStrings &s = track.strings;
    const std::array<std::string_view, 5> texts = {WholeText(s.szTitle), WholeText(s.szArtist), WholeText(s.szAlbum),
                                                   WholeText(s.szGenre), path};
    // Counting each text at its full size is enough because replacing a line break with a space
    // never makes the text longer.
    std::size_t room = kFixedRoom + prefix.size();
    for (std::string_view text : texts) room += text.size();
    char *out = file.Reserve(room);
    if (!out) return;  // the file has failed, and said so

    out = PutWithoutLineBreaks(Put(out, kTitle), texts[0]);
    out = PutWithoutLineBreaks(Put(out, kArtist), texts[1]);
    out = PutWithoutLineBreaks(Put(out, kAlbum), texts[2]);
    out = PutWithoutLineBreaks(Put(out, kGenre), texts[3]);
    // Whole seconds, with the rest dropped: 215999 prints as 215, and a length of 0 prints as 0 in
    // this format.
    out = PutNumber(Put(out, kDuration), track.header.length / 1000u);
    // The rates print as signed 32-bit numbers: 2^31 and above show negative.
    out = PutNumber(Put(out, kBitrate), static_cast<std::int32_t>(track.header.bitrate));
    out = PutNumber(Put(out, kFrequency), static_cast<std::int32_t>(track.header.sample_rate));
    // The prefix is copied as it is; only the path after it has its line breaks replaced.
    out = Put(Put(out, kPathLine), prefix);
    out = Put(PutWithoutLineBreaks(out, texts[4]), kEnd);
    // The end actually reached is committed, often short of the reserved room because numbers
    // seldom fill their 11 bytes.
    file.Commit(out);
}

// A length of 215999 with artist A and title B gives "#EXTINF:215,A - B", then the path on its own
// line. A length from 1 to 999 prints 0, not -1.
void EntryWriter::M3u8Entry(const ItdbTrack &track, std::string_view prefix, std::string_view path,
                            OutputFile &file) const {
    const std::string_view title = WholeText(track.strings.szTitle);
    const std::string_view artist = WholeText(track.strings.szArtist);
    char *out = file.Reserve(kExtendedFixedRoom + title.size() + artist.size() + prefix.size() + path.size());
    if (!out) return;

    out = Put(out, kExtinf);
    // A length of 0 is none: players read -1 as unknown.
    out = track.header.length == 0 ? Put(out, "-1") : PutNumber(out, track.header.length / 1000u);
    out = Put(out, kDisplayName);
    // "ARTIST - TITLE", or whichever of the two the track has.
    if (!artist.empty()) out = PutWithoutLineBreaks(out, artist);
    // The separator needs both texts, so a track with neither ends its line right after the comma.
    if (!artist.empty() && !title.empty()) out = Put(out, kArtistTitle);
    if (!title.empty()) out = PutWithoutLineBreaks(out, title);
    out = Put(Put(out, kPathLine), prefix);
    out = Put(PutWithoutLineBreaks(out, path), kPathLine);
    file.Commit(out);
}

void EntryWriter::TracksHeading(OutputFile &file) const {
    file.Write(format_ == PlaylistFormat::kM3u8 ? kExtendedHeading : kTracksHeading);
}

// For the name Mix this writes "#[Playlists]" and "#<Mix>", or "#EXTM3U" and "#PLAYLIST:Mix". Line
// breaks in the name are replaced, since one would otherwise split the heading and leave a stray
// line in the playlist.
void EntryWriter::PlaylistHeading(const char *name, OutputFile &file) const {
    const bool extended = format_ == PlaylistFormat::kM3u8;
    const std::string_view open = extended ? "#EXTM3U\n#PLAYLIST:" : "#[Playlists]\n#<";
    const std::string_view close = extended ? "\n" : ">\n";
    const std::string_view text = WholeText(name);
    char *out = file.Reserve(open.size() + text.size() + close.size());
    if (!out) return;
    file.Commit(Put(PutWithoutLineBreaks(Put(out, open), text), close));
}

}  // namespace itdb
