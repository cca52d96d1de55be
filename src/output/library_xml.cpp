#include "output/library_xml.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "common/working_allocator.h"
#include "output/file_names.h"
#include "output/playlist_tracks.h"
#include "output/put_text.h"
#include "output/whole_text.h"
#include "output/xml_text.h"

namespace itdb {
namespace {

constexpr std::string_view kHeading =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n"
    "<dict>\n"
    "\t<key>Major Version</key><integer>1</integer>\n"
    "\t<key>Minor Version</key><integer>1</integer>\n"
    "\t<key>Application Version</key><string>libitunesdb " ITDB_LIBRARY_VERSION
    "</string>\n"
    "\t<key>Tracks</key>\n"
    "\t<dict>\n";
constexpr std::string_view kBetween =
    "\t</dict>\n"
    "\t<key>Playlists</key>\n"
    "\t<array>\n";
constexpr std::string_view kEnd =
    "\t</array>\n"
    "</dict>\n"
    "</plist>\n";

// The most a key line takes besides its value: tabs, the key's name (none
// is longer than 24 bytes), the tags, a 20-digit number or a date.
constexpr std::size_t kLineRoom = 4 + 11 + 24 + 19 + 21;
// A track's dict: its id key, the braces and at most 30 key lines.
constexpr std::size_t kTrackRoom = 64 + 30 * kLineRoom;

// One dict's key lines, each at depth tabs in, composed into reserved room.
class DictComposer {
public:
    DictComposer(char *out, int depth) : out_(out), depth_(depth) {}

    void Integer(std::string_view key, std::uint64_t value) {
        Key(key);
        out_ = Put(out_, "<integer>");
        Number(value);
        out_ = Put(out_, "</integer>\n");
    }
    void Number(std::uint64_t value) { out_ = std::to_chars(out_, out_ + 20, value).ptr; }
    // Left out when 0: the record has no value.
    void Count(std::string_view key, std::uint32_t value) {
        if (value != 0) Integer(key, value);
    }
    // Left out when empty.
    void Text(std::string_view key, std::string_view text) {
        if (text.empty()) return;
        Key(key);
        out_ = Put(out_, "<string>");
        out_ = PutXmlText(out_, text);
        out_ = Put(out_, "</string>\n");
    }
    // 16 hex digits; left out when 0.
    void Identity(std::string_view key, std::uint64_t id) {
        if (id == 0) return;
        Key(key);
        out_ = Put(out_, "<string>");
        static constexpr char kHex[] = "0123456789ABCDEF";
        for (int shift = 60; shift >= 0; shift -= 4) *out_++ = kHex[(id >> shift) & 0xF];
        out_ = Put(out_, "</string>\n");
    }
    // A time of the player's clock, in UTC; left out when there is none.
    void Date(std::string_view key, std::uint32_t playerTime) {
        const std::optional<std::int64_t> utc = PlayerTimeAsUtc(playerTime);
        if (!utc) return;
        Key(key);
        out_ = Put(out_, "<date>");
        out_ = PutUtcDate(out_, *utc);
        out_ = Put(out_, "</date>\n");
    }
    void True(std::string_view key) {
        Key(key);
        out_ = Put(out_, "<true/>\n");
    }
    // The file URL of an absolute path in two parts; left out for any other.
    void Location(std::string_view head, std::string_view tail) {
        const std::string_view first = head.empty() ? tail : head;
        if (first.empty() || first.front() != '/') return;
        Key("Location");
        out_ = Put(out_, "<string>");
        out_ = Put(out_, "file://");
        out_ = PutPercentEncoded(out_, head);
        out_ = PutPercentEncoded(out_, tail);
        out_ = Put(out_, "</string>\n");
    }
    char *Raw(std::string_view bytes) { return out_ = Put(out_, bytes); }
    char *End() const { return out_; }

private:
    void Key(std::string_view key) {
        for (int i = 0; i < depth_; ++i) *out_++ = '\t';
        out_ = Put(out_, "<key>");
        out_ = Put(out_, key);
        out_ = Put(out_, "</key>");
    }

    char *out_;
    int depth_;
};

void WriteTrack(const ItdbTrack &track, const TrackPaths &paths, WorkingString &scratch, OutputFile &file) {
    const ItdbStrings &s = track.strings;
    const ItdbTrackHeader &h = track.header;
    ComposedPath path{};
    if (paths.Names(track)) path = paths.Of(track, scratch);
    const std::string_view texts[] = {WholeText(s.szTitle),    WholeText(s.szArtist), WholeText(s.szAlbumArtist),
                                      WholeText(s.szComposer), WholeText(s.szAlbum),  WholeText(s.szGenre),
                                      WholeText(s.szFiletype)};
    std::size_t room = kTrackRoom + FileUrlRoom(path.head.size() + path.tail.size());
    for (const std::string_view text : texts) room += XmlTextRoom(text.size());
    char *out = file.Reserve(room);
    if (!out) return;  // the file has failed, and said so
    DictComposer dict(out, 3);
    dict.Raw("\t\t<key>");
    dict.Number(h.id);
    dict.Raw("</key>\n\t\t<dict>\n");
    dict.Integer("Track ID", h.id);
    dict.Identity("Persistent ID", h.dbid);
    dict.Text("Name", texts[0]);
    dict.Text("Artist", texts[1]);
    dict.Text("Album Artist", texts[2]);
    dict.Text("Composer", texts[3]);
    dict.Text("Album", texts[4]);
    dict.Text("Genre", texts[5]);
    dict.Text("Kind", texts[6]);
    dict.Count("Size", h.size);
    dict.Count("Total Time", h.length);
    dict.Count("Disc Number", h.disc_number);
    dict.Count("Track Number", h.track_number);
    dict.Count("Year", h.year);
    dict.Count("Bit Rate", h.bitrate);
    dict.Count("Sample Rate", h.sample_rate);
    dict.Date("Date Added", h.date_added);
    dict.Count("Play Count", h.play_count);
    dict.Date("Play Date UTC", h.last_played_time);
    dict.Count("Skip Count", h.skip_count);
    dict.Date("Skip Date", h.last_skipped);
    dict.Count("Rating", h.rating);
    if (h.compilation_flag != 0) dict.True("Compilation");
    dict.Text("Track Type", "File");
    dict.Location(path.head, path.tail);
    dict.Raw("\t\t</dict>\n");
    file.Commit(dict.End());
}

// One playlist's dict: its keys, then its items' track ids in order.
template <typename Tracks>
void WritePlaylist(std::string_view name, bool master, std::uint64_t number, std::uint64_t persistentId,
                   const Tracks &tracks, OutputFile &file) {
    char *out = file.Reserve(64 + 6 * kLineRoom + XmlTextRoom(name.size()));
    if (!out) return;
    DictComposer dict(out, 3);
    dict.Raw("\t\t<dict>\n");
    dict.Text("Name", name);
    if (master) dict.True("Master");
    dict.Integer("Playlist ID", number);
    dict.Identity("Playlist Persistent ID", persistentId);
    if (master) dict.True("All Items");
    dict.Raw("\t\t\t<key>Playlist Items</key>\n\t\t\t<array>\n");
    file.Commit(dict.End());
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        char *item = file.Reserve(128);
        if (!item) return;
        DictComposer entry(item, 5);
        entry.Raw("\t\t\t\t<dict>\n");
        entry.Integer("Track ID", tracks[i]->header.id);
        entry.Raw("\t\t\t\t</dict>\n");
        file.Commit(entry.End());
    }
    file.Write("\t\t\t</array>\n\t\t</dict>\n");
}

// Every track, in track-list order, for a database without a master.
struct AllTracks {
    std::vector<const ItdbTrack *, WorkingAllocator<const ItdbTrack *>> tracks;
    std::size_t size() const { return tracks.size(); }
    const ItdbTrack *operator[](std::size_t i) const { return tracks[i]; }
};

}  // namespace

unsigned long WriteLibraryXml(const ItdbDatabase &db, const DatabaseExtras &extras, const TrackPaths &paths,
                              OutputFile &file) {
    // Everything that needs memory is had before the first byte is written.
    const FilePlan plan = PlanFiles(db, extras.lists, ".xml");
    const PlaylistTracks tracks(plan, extras.carvedBytes);
    // A damaged database may give two tracks one id: a key is written once.
    std::vector<std::uint32_t, WorkingAllocator<std::uint32_t>> ids;
    std::uint32_t highest = 0;
    for (const ItdbTrack *t = db.pFirstTrack; t; t = t->pNext) {
        ids.push_back(t->header.id);
        highest = std::max(highest, t->header.id);
    }
    std::sort(ids.begin(), ids.end());
    std::vector<std::uint32_t, WorkingAllocator<std::uint32_t>> twice;
    for (std::size_t i = 1; i < ids.size(); ++i)
        if (ids[i] == ids[i - 1] && (twice.empty() || twice.back() != ids[i])) twice.push_back(ids[i]);
    std::vector<std::uint32_t, WorkingAllocator<std::uint32_t>> writtenTwice;
    // Each playlist file of the plan is one playlist here, written with the
    // items of the twin that writes it, at the place of the first.
    std::vector<std::size_t, WorkingAllocator<std::size_t>> writer(plan.files.size(), plan.playlists.size());
    for (std::size_t i = 0; i < plan.playlists.size(); ++i)
        if (plan.playlists[i].writes) writer[plan.playlists[i].file] = i;
    std::size_t master = plan.playlists.size();
    for (std::size_t i = 0; i < plan.playlists.size() && master == plan.playlists.size(); ++i)
        if (plan.playlists[i].playlist->header.is_master != 0) master = i;
    AllTracks all;
    if (master == plan.playlists.size())
        for (const ItdbTrack *t = db.pFirstTrack; t; t = t->pNext) all.tracks.push_back(t);
    WorkingString scratch;

    file.Write(kHeading);
    unsigned long written = 0;
    for (const ItdbTrack *t = db.pFirstTrack; t; t = t->pNext) {
        if (std::binary_search(twice.begin(), twice.end(), t->header.id)) {
            if (std::find(writtenTwice.begin(), writtenTwice.end(), t->header.id) != writtenTwice.end()) continue;
            writtenTwice.push_back(t->header.id);
        }
        WriteTrack(*t, paths, scratch, file);
        ++written;
    }
    file.Write(kBetween);
    // Playlist IDs follow the track ids, so that no id names both.
    std::uint64_t number = std::uint64_t{highest} + 1;
    std::size_t masterFile = plan.files.size();
    if (master < plan.playlists.size()) {
        const FilePlan::Playlist &p = plan.playlists[master];
        masterFile = p.file;
        WritePlaylist("Library", true, number++, p.playlist->header.playlist_id, tracks.Of(writer[p.file]), file);
    } else {
        WritePlaylist("Library", true, number++, 0, all, file);
    }
    std::vector<bool, WorkingAllocator<bool>> done(plan.files.size(), false);
    if (masterFile < plan.files.size()) done[masterFile] = true;
    for (const FilePlan::Playlist &p : plan.playlists) {
        if (done[p.file]) continue;
        done[p.file] = true;
        WritePlaylist(WholeText(p.playlist->strings.szTitle), false, number++, p.playlist->header.playlist_id,
                      tracks.Of(writer[p.file]), file);
    }
    file.Write(kEnd);
    return written;
}

}  // namespace itdb
