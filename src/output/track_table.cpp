#include "output/track_table.h"

#include <charconv>
#include <cstdint>

#include "output/history_text.h"
#include "output/put_text.h"
#include "output/whole_text.h"
#include "records/records.h"

namespace itdb {
namespace {

// The most digits of a 32-bit number.
constexpr std::size_t kNumberRoom = 10;

// The JSON keys with their quotes and colon: 4 bytes more than the names.
constexpr std::size_t KeysRoom() {
    std::size_t room = 0;
    for (std::string_view name : kTableColumns) room += name.size() + 4;
    return room;
}

// Everything of a row but its texts: keys, separators, the widest number,
// a quoted time, the braces and the line feed.
constexpr std::size_t kFixedRoom = KeysRoom() + kTableColumns.size() * (kNumberRoom + kWallClockSize + 3) + 3;

// One row as it is composed: each column written by the format's rule,
// with its key in JSON.
class RowComposer {
public:
    RowComposer(char *out, bool json) : out_(out), json_(json) {
        if (json_) *out_++ = '{';
    }

    void Text(std::string_view text, bool present) {
        Begin();
        if (json_)
            out_ = present ? PutJsonString(out_, text) : Put(out_, "null");
        else
            out_ = PutCsvField(out_, text);
    }
    void Number(std::uint32_t value) {
        Begin();
        out_ = std::to_chars(out_, out_ + kNumberRoom, value).ptr;
    }
    // A time of the player's clock, none when 0.
    void Time(std::uint32_t playerTime) {
        Begin();
        if (playerTime == 0) {
            if (json_) out_ = Put(out_, "null");
            return;
        }
        if (json_) *out_++ = '"';
        out_ = PutWallClock(out_, playerTime);
        if (json_) *out_++ = '"';
    }
    char *End() {
        if (json_) *out_++ = '}';
        *out_++ = '\n';
        return out_;
    }

private:
    void Begin() {
        if (column_ > 0) *out_++ = ',';
        if (json_) {
            *out_++ = '"';
            out_ = Put(out_, kTableColumns[column_]);
            *out_++ = '"';
            *out_++ = ':';
        }
        ++column_;
    }

    char *out_;
    bool json_;
    std::size_t column_ = 0;
};

}  // namespace

void TrackTable::Heading(OutputFile &file) const {
    if (format_ != TableFormat::kCsv) return;
    char *out = file.Reserve(KeysRoom());
    if (!out) return;
    for (std::size_t i = 0; i < kTableColumns.size(); ++i) {
        if (i > 0) *out++ = ',';
        out = Put(out, kTableColumns[i]);
    }
    *out++ = '\n';
    file.Commit(out);
}

void TrackTable::Row(const ItdbTrack &track, const ItdbSinceSync &sinceSync, OutputFile &file) {
    const ItdbStrings &s = track.strings;
    const ItdbTrackHeader &h = track.header;
    const bool hasPath = paths_.Names(track);
    if (hasPath) {
        const ComposedPath path = paths_.Of(track, scratch_);
        path_.assign(path.head);
        path_.append(path.tail);
    }
    const std::string_view texts[] = {hasPath ? std::string_view(path_) : std::string_view(""),
                                      WholeText(s.szTitle),
                                      WholeText(s.szArtist),
                                      WholeText(s.szAlbum),
                                      WholeText(s.szAlbumArtist),
                                      WholeText(s.szGenre),
                                      WholeText(s.szComposer)};
    const bool json = format_ == TableFormat::kJsonLines;
    std::size_t room = kFixedRoom;
    for (std::string_view text : texts) room += json ? JsonStringRoom(text.size()) : CsvFieldRoom(text.size());
    char *out = file.Reserve(room);
    if (!out) return;  // the file has failed, and said so

    RowComposer row(out, json);
    row.Number(h.id);
    for (std::string_view text : texts) row.Text(text, !text.empty());
    // track_number to skips_since_sync, then the times, in the columns' order.
    const std::uint32_t numbers[] = {h.track_number, h.disc_number,  h.year,       h.length,
                                     h.bitrate,      h.sample_rate,  h.size,       h.compilation_flag != 0 ? 1u : 0u,
                                     h.rating,       h.rating / 20u, h.play_count, sinceSync.plays,
                                     h.skip_count,   sinceSync.skips};
    for (const std::uint32_t number : numbers) row.Number(number);
    for (const std::uint32_t time : {h.last_played_time, h.last_skipped, h.date_added}) row.Time(time);
    row.Number(h.bookmark_time);
    file.Commit(row.End());
}

}  // namespace itdb
