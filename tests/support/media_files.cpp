/*
 * Composes tiny media files in memory and edits their tags on disk. The builders append fields in
 * file order to a byte buffer; the MP4 one works from the inside out, since a box's length can be
 * written only once its contents are complete. SilentMedia picks the builder and WriteSilentMedia
 * stores its bytes, after which TagMedia can open the file by path. Tagging sets the common
 * properties first, then the extras of MP4 and MP3, and saves once at the end.
 */
#include "support/media_files.h"

#include <attachedpictureframe.h>
#include <fileref.h>
#include <id3v1tag.h>
#include <id3v2tag.h>
#include <mp4coverart.h>
#include <mp4file.h>
#include <mp4tag.h>
#include <mpegfile.h>
#include <tpropertymap.h>

#include <fstream>
#include <stdexcept>

namespace itdb::test {
namespace {

// Samples per second, and so also the number of samples in one second: the builders use it both as
// a rate and as a length.
constexpr std::uint32_t kRate = 44100;

// A growing buffer of file fields. The plain U16 and U32 write the high byte first, as MP4, MP3
// headers and AIFF need; the Le forms write the low byte first, for WAV. U8 keeps the low eight
// bits, so callers need not mask: U16(0x55C4) appends 55 and then C4.
class Bytes {
public:
    void U8(unsigned v) { bytes_.push_back(static_cast<std::uint8_t>(v)); }
    void U16(unsigned v) {
        U8(v >> 8);
        U8(v);
    }
    void U32(std::uint32_t v) {
        U16(v >> 16);
        U16(v & 0xFFFF);
    }
    void U16Le(unsigned v) {
        U8(v);
        U8(v >> 8);
    }
    void U32Le(std::uint32_t v) {
        U16Le(v & 0xFFFF);
        U16Le(v >> 16);
    }
    // Writes no terminating zero, so a four-letter code takes exactly four bytes.
    void Text(const char *s) {
        while (*s) U8(static_cast<unsigned char>(*s++));
    }
    void Zeros(std::size_t n) { bytes_.insert(bytes_.end(), n, 0); }
    void Append(const std::vector<std::uint8_t> &more) { bytes_.insert(bytes_.end(), more.begin(), more.end()); }
    std::vector<std::uint8_t> &Get() { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

// An MP4 box: its length, its type, then its contents.
std::vector<std::uint8_t> Box(const char *type, const std::vector<std::uint8_t> &contents) {
    Bytes b;
    // The length counts its own four bytes and the type's four: contents of 8 bytes make a box of
    // 16.
    b.U32(static_cast<std::uint32_t>(8 + contents.size()));
    b.Text(type);
    b.Append(contents);
    return b.Get();
}

// Joins finished boxes in the order given, to become the contents of the box around them.
std::vector<std::uint8_t> Boxes(std::initializer_list<std::vector<std::uint8_t>> parts) {
    Bytes b;
    for (const auto &p : parts) b.Append(p);
    return b.Get();
}

void Matrix(Bytes &b) {
    for (std::uint32_t v : {0x10000u, 0u, 0u, 0u, 0x10000u, 0u, 0u, 0u, 0x40000000u}) b.U32(v);
}

// An MPEG-4 file of one track: sound (AAC or Apple Lossless) or video.
std::vector<std::uint8_t> Mp4(MediaFormat format) {
    // Any format but video gets a sound track here, and any sound format but AAC gets the Apple
    // Lossless entry.
    const bool video = format == MediaFormat::kVideo;
    Bytes ftyp;
    ftyp.Text(video ? "M4V " : "M4A ");
    ftyp.U32(0);
    ftyp.Text(video ? "M4V mp42isom" : "M4A mp42isom");
    Bytes mvhd;
    mvhd.U32(0);
    mvhd.U32(0);
    mvhd.U32(0);
    // Units per second, then the duration in those units: 1000 / 1000 is one second.
    mvhd.U32(1000);
    mvhd.U32(1000);
    mvhd.U32(0x10000);
    mvhd.U16(0x100);
    mvhd.Zeros(10);
    Matrix(mvhd);
    mvhd.Zeros(24);
    // The next free track id, one above the id 1 that tkhd gives the only track.
    mvhd.U32(2);
    Bytes tkhd;
    tkhd.U32(7);
    tkhd.U32(0);
    tkhd.U32(0);
    tkhd.U32(1);
    tkhd.U32(0);
    // This duration is in the movie header's units, not in the track's own, so it is 1000 and not
    // kRate.
    tkhd.U32(1000);
    tkhd.Zeros(8);
    tkhd.U16(0);
    tkhd.U16(0);
    tkhd.U16(video ? 0 : 0x100);
    tkhd.U16(0);
    Matrix(tkhd);
    // Width and height are 16.16 fixed point, hence the shift; a sound track has neither.
    tkhd.U32(video ? 320u << 16 : 0);
    tkhd.U32(video ? 240u << 16 : 0);
    Bytes mdhd;
    mdhd.U32(0);
    mdhd.U32(0);
    mdhd.U32(0);
    // The track's own clock ticks once per sample, so kRate ticks are again one second. It must
    // agree with the movie header's duration.
    mdhd.U32(kRate);
    mdhd.U32(kRate);
    mdhd.U16(0x55C4);
    mdhd.U16(0);
    Bytes hdlr;
    hdlr.U32(0);
    hdlr.U32(0);
    // The handler type says what the track holds and has to match the sample entry chosen below.
    hdlr.Text(video ? "vide" : "soun");
    hdlr.Zeros(12);
    hdlr.U8(0);
    Bytes entry;  // the sample entry's common part
    entry.Zeros(6);
    entry.U16(1);
    std::vector<std::uint8_t> sampleEntry;
    if (video) {
        entry.Zeros(16);
        entry.U16(320);
        entry.U16(240);
        entry.U32(0x480000);
        entry.U32(0x480000);
        entry.U32(0);
        entry.U16(1);
        entry.Zeros(32);
        entry.U16(24);
        entry.U16(0xFFFF);
        sampleEntry = Box("avc1", entry.Get());
    } else {
        entry.U16(0);
        entry.U16(0);
        entry.U32(0);
        entry.U16(2);
        entry.U16(16);
        entry.U16(0);
        entry.U16(0);
        // The rate is 16.16 fixed point too: 44100 << 16 is 2890137600, which fits 32 bits only
        // because kRate is unsigned.
        entry.U32(kRate << 16);
        if (format == MediaFormat::kAac) {
            Bytes esds;
            esds.U32(0);
            esds.U8(0x03);
            // Descriptor lengths count what follows them, nested descriptors included. The inner
            // one has 13 bytes of fields and a 2 + 2 byte descriptor, 17 in all; the outer one has
            // 3 bytes of fields, 2 + 17 for the inner one and 2 + 1 for the last, 25 in all. A
            // field added here changes these by hand-kept sums.
            esds.U8(25);
            esds.U16(1);
            esds.U8(0);
            esds.U8(0x04);
            esds.U8(17);
            esds.U8(0x40);
            esds.U8(0x15);
            esds.U8(0);
            esds.U16(0);
            esds.U32(128000);
            esds.U32(128000);
            esds.U8(0x05);
            esds.U8(2);
            esds.U8(0x12);
            esds.U8(0x10);
            esds.U8(0x06);
            esds.U8(1);
            esds.U8(0x02);
            // The codec's box lies inside the sample entry, right after its fixed fields, so those
            // must be complete by now.
            entry.Append(Box("esds", esds.Get()));
            sampleEntry = Box("mp4a", entry.Get());
        } else {
            Bytes alac;
            alac.U32(0);
            alac.U32(4096);
            alac.U8(0);
            alac.U8(16);
            alac.U8(40);
            alac.U8(10);
            alac.U8(14);
            alac.U8(2);
            alac.U16(255);
            alac.U32(0);
            // The bit rate of the uncompressed sound: 44100 samples of 16 bits in 2 channels.
            alac.U32(1411200);
            alac.U32(kRate);
            entry.Append(Box("alac", alac.Get()));
            sampleEntry = Box("alac", entry.Get());
        }
    }
    Bytes stsd;
    stsd.U32(0);
    stsd.U32(1);
    stsd.Append(sampleEntry);
    Bytes empty;  // a table of no entries
    // Version and flags, then a count of 0. The stts, stsc and stco boxes share this form; stsz
    // has one more field before its count and needs its own.
    empty.U32(0);
    empty.U32(0);
    Bytes stsz;
    stsz.U32(0);
    stsz.U32(0);
    stsz.U32(0);
    const auto stbl = Box("stbl", Boxes({Box("stsd", stsd.Get()), Box("stts", empty.Get()), Box("stsc", empty.Get()),
                                         Box("stsz", stsz.Get()), Box("stco", empty.Get())}));
    const auto minf = Box("minf", stbl);
    const auto mdia = Box("mdia", Boxes({Box("mdhd", mdhd.Get()), Box("hdlr", hdlr.Get()), minf}));
    const auto trak = Box("trak", Boxes({Box("tkhd", tkhd.Get()), mdia}));
    const auto moov = Box("moov", Boxes({Box("mvhd", mvhd.Get()), trak}));
    // No table points into these zeros, so the file's length in time comes from the headers alone.
    return Boxes({Box("ftyp", ftyp.Get()), moov, Box("mdat", std::vector<std::uint8_t>(1024, 0))});
}

// MPEG-1 layer III frames at 128 kbit/s, 44100 Hz, stereo: 417 bytes each,
// a header and nothing but zeros after it.
std::vector<std::uint8_t> Mp3() {
    Bytes b;
    // A frame holds 1152 samples, so 38 of them are 43776 samples, about 0.99 seconds. Frames must
    // follow each other at exactly 417 bytes for a reader to find the next header.
    for (int frame = 0; frame < 38; ++frame) {
        b.U32(0xFFFB9000);
        b.Zeros(417 - 4);
    }
    return b.Get();
}

std::vector<std::uint8_t> Wav() {
    const std::uint32_t data = kRate * 2;  // mono, 16 bits
    Bytes b;
    b.Text("RIFF");
    // Everything after this field: "WAVE", the fmt chunk's header and 16 bytes, the data chunk's
    // header and 88200 bytes of sound make 88236.
    b.U32Le(4 + 8 + 16 + 8 + data);
    b.Text("WAVE");
    b.Text("fmt ");
    b.U32Le(16);
    b.U16Le(1);
    b.U16Le(1);
    b.U32Le(kRate);
    b.U32Le(kRate * 2);
    b.U16Le(2);
    b.U16Le(16);
    b.Text("data");
    b.U32Le(data);
    b.Zeros(data);
    return b.Get();
}

std::vector<std::uint8_t> Aiff() {
    const std::uint32_t data = kRate * 2;
    Bytes b;
    b.Text("FORM");
    // Counts what follows, as in WAV: 88246 bytes here. The last 8 before the data are the two
    // zero fields that open SSND, which its own length below includes as well.
    b.U32(4 + 8 + 18 + 8 + 8 + data);
    b.Text("AIFF");
    b.Text("COMM");
    b.U32(18);
    b.U16(1);
    // The number of sample frames, one second's worth; the rate itself comes after the sample
    // size.
    b.U32(kRate);
    b.U16(16);
    // 44100 as an 80-bit extended number.
    for (unsigned v : {0x40u, 0x0Eu, 0xACu, 0x44u, 0u, 0u, 0u, 0u, 0u, 0u}) b.U8(v);
    b.Text("SSND");
    b.U32(8 + data);
    b.U32(0);
    b.U32(0);
    b.Zeros(data);
    return b.Get();
}

// Without the encoding named, TagLib reads a std::string as Latin-1, and a letter of two UTF-8
// bytes would become two letters.
TagLib::String Utf8(const std::string &s) { return TagLib::String(s, TagLib::String::UTF8); }

}  // namespace

std::vector<std::uint8_t> SilentMedia(MediaFormat format) {
    switch (format) {
        case MediaFormat::kMp3: return Mp3();
        case MediaFormat::kWav: return Wav();
        case MediaFormat::kAiff: return Aiff();
        default: return Mp4(format);
    }
}

void WriteSilentMedia(const std::string &path, MediaFormat format) {
    const std::vector<std::uint8_t> bytes = SilentMedia(format);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open makes the write fail as well, so this one check reports both.
    if (!out) throw std::runtime_error("cannot write " + path);
}

bool TagMedia(const std::string &path, const MediaTags &tags) {
    // This path returns early and writes six fields only; cover, podcast and the rest of tags have
    // no effect on it. ID3v1 stores the genre as a number from a fixed list, so a genre outside
    // that list is lost.
    if (tags.id3v1Only) {
        TagLib::MPEG::File file(path.c_str());
        if (!file.isValid()) return false;
        TagLib::ID3v1::Tag *tag = file.ID3v1Tag(true);
        tag->setTitle(Utf8(tags.title));
        tag->setArtist(Utf8(tags.artist));
        tag->setAlbum(Utf8(tags.album));
        tag->setGenre(Utf8(tags.genre));
        tag->setYear(tags.year);
        tag->setTrack(tags.track);
        // StripOthers removes other kinds of tag from the file, so a reader finds ID3v1 alone.
        return file.save(TagLib::MPEG::File::ID3v1, TagLib::File::StripOthers);
    }
    TagLib::FileRef file(path.c_str());
    if (file.isNull()) return false;
    TagLib::PropertyMap map;
    const auto put = [&map](const char *key, const std::string &value) {
        if (!value.empty()) map[key] = TagLib::StringList(Utf8(value));
    };
    const auto number = [&map](const char *key, unsigned n, unsigned total) {
        // A total without a number is dropped. Track 3 of 12 becomes "3/12", and track 3 with no
        // total "3".
        if (n == 0) return;
        map[key] = TagLib::StringList(TagLib::String::number(static_cast<int>(n)) +
                                      (total ? "/" + TagLib::String::number(static_cast<int>(total)) : ""));
    };
    put("TITLE", tags.title);
    put("ARTIST", tags.artist);
    put("ALBUM", tags.album);
    put("ALBUMARTIST", tags.albumArtist);
    put("COMPOSER", tags.composer);
    put("GENRE", tags.genre);
    if (tags.year) put("DATE", std::to_string(tags.year));
    number("TRACKNUMBER", tags.track, tags.tracks);
    number("DISCNUMBER", tags.disc, tags.discs);
    if (tags.compilation) put("COMPILATION", "1");
    // The map replaces the file's properties, so one left out of it is removed. The items and
    // frames below go on top and must come after.
    file.file()->setProperties(map);
    // Each item in the type TagLib keeps it in, as the player's files have them.
    if (auto *mp4 = dynamic_cast<TagLib::MP4::File *>(file.file())) {
        TagLib::MP4::Tag *tag = mp4->tag();
        // Here 0 is a value to write, so only a negative kind means none.
        if (tags.mediaKind >= 0) tag->setItem("stik", TagLib::MP4::Item(static_cast<unsigned char>(tags.mediaKind)));
        if (!tags.show.empty()) tag->setItem("tvsh", TagLib::MP4::Item(TagLib::StringList(Utf8(tags.show))));
        if (tags.season) tag->setItem("tvsn", TagLib::MP4::Item(static_cast<unsigned int>(tags.season)));
        if (tags.episode) tag->setItem("tves", TagLib::MP4::Item(static_cast<unsigned int>(tags.episode)));
        if (tags.podcast) tag->setItem("pcst", TagLib::MP4::Item(true));
        if (!tags.cover.empty()) {
            TagLib::MP4::CoverArtList covers;
            covers.append(
                TagLib::MP4::CoverArt(tags.coverIsPng ? TagLib::MP4::CoverArt::PNG : TagLib::MP4::CoverArt::JPEG,
                                      TagLib::ByteVector(reinterpret_cast<const char *>(tags.cover.data()),
                                                         static_cast<unsigned int>(tags.cover.size()))));
            tag->setItem("covr", TagLib::MP4::Item(covers));
        }
    }
    if (auto *mpeg = dynamic_cast<TagLib::MPEG::File *>(file.file()); mpeg && !tags.cover.empty()) {
        // The tag takes ownership of the frame in addFrame, so it is not deleted here.
        auto *picture = new TagLib::ID3v2::AttachedPictureFrame;
        picture->setMimeType(tags.coverIsPng ? "image/png" : "image/jpeg");
        picture->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        picture->setPicture(TagLib::ByteVector(reinterpret_cast<const char *>(tags.cover.data()),
                                               static_cast<unsigned int>(tags.cover.size())));
        mpeg->ID3v2Tag(true)->addFrame(picture);
    }
    if (auto *mpeg = dynamic_cast<TagLib::MPEG::File *>(file.file()); mpeg && tags.podcast) {
        // A podcast frame: ID3v2's own mark of a podcast episode.
        TagLib::PropertyMap more = mpeg->properties();
        // Set directly, as put skips empty texts. The map starts from the properties already there
        // because setting it would otherwise drop them.
        more["PODCAST"] = TagLib::StringList("");
        mpeg->setProperties(more);
    }
    // Nothing reaches the disk before this call.
    return file.save();
}

}  // namespace itdb::test
