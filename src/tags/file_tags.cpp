/*
 * Reads a media file's tags, stream figures and embedded picture through TagLib, working from an
 * open descriptor. Both entry points first settle the format, from the contents and then the name,
 * and give TagLib a read-only stream over a duplicate descriptor. They then open the TagLib file
 * class for that format. For tags, numbers go straight into the caller's facts while texts wait in
 * a Reading, so a failed parse puts back the facts taken from the name and hands over no text. For
 * covers, the picture's own leading bytes decide whether it is returned at all. No exception
 * leaves either entry point.
 */
#include "tags/file_tags.h"

#include <aifffile.h>
#include <attachedpictureframe.h>
#include <fileref.h>
#include <id3v2tag.h>
#include <mp4atom.h>
#include <mp4coverart.h>
#include <mp4file.h>
#include <mp4properties.h>
#include <mp4tag.h>
#include <mpegfile.h>
#include <tfilestream.h>
#include <tpropertymap.h>
#include <wavfile.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "tags/media_format.h"

namespace itdb {
namespace {

// Asked only when the contents did not settle the format. A wrong guess costs little: TagLib then
// finds the file invalid and it is reported untagged.
bool IsMp4Name(const char *name) {
    for (const char *e : {"m4a", "m4b", "m4p", "m4v", "mp4", "mov", "aac"})
        if (HasExtension(name, e)) return true;
    return false;
}

// The contents first: a player's files keep their kind whatever their
// names, and an ".mp3" may well be a WAV file. FLAC and Ogg Vorbis files'
// tags are not read: they are taken for what their names say.
MediaFormat FormatOf(int fd, const char *name) {
    unsigned char head[kMediaHeadBytes];
    // FLAC and Vorbis contents fall through to the name like unknown ones, so FLAC data named
    // "a.mp3" goes on as MPEG, and named "a.flac" comes out as kUnknown. Callers therefore never
    // get kFlac or kVorbis back.
    const MediaFormat format = FormatOfContent(head, ReadMediaHead(fd, head));
    if (format != MediaFormat::kUnknown && format != MediaFormat::kFlac && format != MediaFormat::kVorbis)
        return format;
    if (HasExtension(name, "mp3")) return MediaFormat::kMpeg;
    if (IsMp4Name(name)) return MediaFormat::kMp4;
    return MediaFormat::kUnknown;
}

// Packs the first character into the highest byte: "MP3 " becomes 0x4D503320. The array type
// admits only literals of four characters and their terminator, and the unsigned char casts keep a
// high character from sign-extending over its neighbours.
constexpr std::uint32_t FourCharacters(const char (&code)[5]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

// The kind a name alone tells.
std::uint32_t MediaTypeOfName(const char *name) {
    // This is the starting guess, and the final answer for a file that cannot be parsed. An
    // extension not listed here counts as music.
    for (const char *e : {"m4v", "mp4", "mov"})
        if (HasExtension(name, e)) return kMediaMovie;
    if (HasExtension(name, "m4b") || HasExtension(name, "aa")) return kMediaAudiobook;
    return kMediaMusic;
}

std::uint32_t ToUnsigned(unsigned int value) { return static_cast<std::uint32_t>(value); }

// "3/12" into 3 and 12; a number alone leaves the total as it was.
void NumberAndTotal(const TagLib::String &text, std::uint32_t &number, std::uint32_t &total) {
    // Text without a leading number, once spaces are skipped, changes neither value.
    const std::string s = text.to8Bit(true);
    unsigned long n = 0, t = 0;
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    const std::size_t start = i;
    // The limit is tested before each digit, so a value has at most six digits and cannot
    // overflow. "1234567" gives 123456 and stops at the 7, which is no slash, so the total is left
    // alone.
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9' && n < 100000; ++i)
        n = n * 10 + static_cast<unsigned>(s[i] - '0');
    if (i == start) return;
    number = static_cast<std::uint32_t>(n);
    // A slash with no digits after it sets the total to 0: "3/" gives 3 and 0.
    if (i < s.size() && s[i] == '/') {
        for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9' && t < 100000; ++i)
            t = t * 10 + static_cast<unsigned>(s[i] - '0');
        total = static_cast<std::uint32_t>(t);
    }
}

// Relies on kFiletype being the last TagText. A value added after it would index past the end of
// texts_.
constexpr std::size_t kTextCount = static_cast<std::size_t>(TagText::kFiletype) + 1;

// The texts are kept here until the whole file was read, so that a file
// that fails half way hands over none of them.
class Reading {
public:
    // The numbers are not held back as the texts are: they are written to the caller's facts at
    // once, so the caller must restore them when a read fails.
    explicit Reading(FileFacts &facts) : facts_(facts) {}

    // An empty text leaves the slot as it was. The result is always true, since running out of
    // memory shows as an exception, not as false; it lets callers end with a Put.
    bool Put(TagText which, const TagLib::String &text) {
        if (!text.isEmpty()) texts_[static_cast<std::size_t>(which)] = text.to8Bit(true);
        return true;
    }
    bool Put(TagText which, const char *text) {
        texts_[static_cast<std::size_t>(which)] = text;
        return true;
    }

    // false: the sink had no memory.
    bool HandOver(TagTextSink &sink) const {
        // Texts go out in TagText order, empty ones skipped. A refusal stops at once, so the sink
        // may already hold the earlier texts.
        for (std::size_t i = 0; i < kTextCount; ++i)
            if (!texts_[i].empty() && !sink.Put(static_cast<TagText>(i), texts_[i].data(), texts_[i].size()))
                return false;
        return true;
    }

    bool PutFirst(TagText which, const TagLib::PropertyMap &map, const char *key) {
        const auto found = map.find(key);
        if (found == map.end() || found->second.isEmpty()) return true;
        return Put(which, found->second.front());
    }

    // What every format shares: the tags as properties, the stream's rates.
    bool Common(TagLib::File &file, bool needsSound = true) {
        // False means the file is not to be taken for its format, and the caller then drops
        // everything gathered. needsSound is false for video, which may have no sound track.
        const TagLib::PropertyMap map = file.properties();
        TagLib::Tag *tag = file.tag();
        const struct {
            TagText text;
            const char *key;
        } kTexts[] = {
            {TagText::kTitle, "TITLE"},       {TagText::kArtist, "ARTIST"},
            {TagText::kAlbum, "ALBUM"},       {TagText::kAlbumArtist, "ALBUMARTIST"},
            {TagText::kComposer, "COMPOSER"}, {TagText::kGenre, "GENRE"},
        };
        // The property map is asked first and the plain tag only where the map has no value. The
        // plain tag is not asked for album artist or composer: their value stays empty, and Put
        // ignores it.
        for (const auto &t : kTexts) {
            const auto found = map.find(t.key);
            if (found != map.end() && !found->second.isEmpty()) {
                if (!Put(t.text, found->second.front())) return false;
            } else if (tag) {
                // ID3v1 genres by number, and a tag whose properties are
                // kept apart, come through the plain tag.
                TagLib::String value;
                if (t.text == TagText::kTitle) value = tag->title();
                if (t.text == TagText::kArtist) value = tag->artist();
                if (t.text == TagText::kAlbum) value = tag->album();
                if (t.text == TagText::kGenre) value = tag->genre();
                if (!Put(t.text, value)) return false;
            }
        }
        // Only the property text can carry a total, as in "3/12". The plain tag gives the track
        // number alone.
        if (const auto found = map.find("TRACKNUMBER"); found != map.end() && !found->second.isEmpty())
            NumberAndTotal(found->second.front(), facts_.trackNumber, facts_.totalTracks);
        else if (tag)
            facts_.trackNumber = ToUnsigned(tag->track());
        if (const auto found = map.find("DISCNUMBER"); found != map.end() && !found->second.isEmpty())
            NumberAndTotal(found->second.front(), facts_.discNumber, facts_.totalDiscs);
        if (tag) facts_.year = ToUnsigned(tag->year());
        if (const auto found = map.find("COMPILATION"); found != map.end() && !found->second.isEmpty())
            facts_.compilation = found->second.front() == "1";
        // The whole genre must match, in any case: "Podcast" counts, "News Podcast" does not. Any
        // other genre keeps the kind already set from the name.
        if (const auto found = map.find("GENRE"); found != map.end() && !found->second.isEmpty()) {
            const TagLib::String genre = found->second.front().upper();
            if (genre == "PODCAST") facts_.mediaType = kMediaPodcast;
            if (genre == "AUDIOBOOK" || genre == "AUDIOBOOKS") facts_.mediaType = kMediaAudiobook;
        }
        // A file whose stream cannot be found (an empty one, a header
        // cut short) is not of its format after all.
        const TagLib::AudioProperties *audio = file.audioProperties();
        // A video without usable sound passes here with its length, bitrate and sample rate left
        // at zero.
        if (!audio || audio->sampleRate() <= 0) return !needsSound;
        const int ms = audio->lengthInMilliseconds();
        // TagLib's figures are signed, so a negative one is stored as zero instead of wrapping to
        // a huge unsigned value.
        facts_.lengthMs = ms > 0 ? static_cast<std::uint32_t>(ms) : 0;
        facts_.bitrate = audio->bitrate() > 0 ? static_cast<std::uint32_t>(audio->bitrate()) : 0;
        facts_.sampleRate = static_cast<std::uint32_t>(audio->sampleRate());
        return true;
    }

    // Common runs first because it may set the media type from the genre, and the podcast frame
    // has to override that. Passing false to ID3v2Tag keeps TagLib from creating a tag where there
    // is none.
    bool Mpeg(TagLib::MPEG::File &file) {
        if (!Common(file)) return false;
        // A podcast's own frame marks it, whatever its genre.
        if (TagLib::ID3v2::Tag *id3 = file.ID3v2Tag(false); id3 && !id3->frameListMap()["PCST"].isEmpty())
            facts_.mediaType = kMediaPodcast;
        facts_.filetype = FourCharacters("MP3 ");
        return Put(TagText::kFiletype, "MPEG audio file");
    }

    // The handler of each of the file's tracks: a "vide" one makes it a video.
    static bool HasVideoTrack(TagLib::MP4::File &file) {
        // Parses the atom tree afresh and moves the stream's position while reading. A file
        // without a moov atom counts as having no video.
        TagLib::MP4::Atoms atoms(&file);
        TagLib::MP4::Atom *moov = atoms.find("moov");
        if (!moov) return false;
        for (TagLib::MP4::Atom *trak : moov->findall("trak")) {
            TagLib::MP4::Atom *hdlr = trak->find("mdia", "hdlr");
            // The handler type is the four bytes at offset 16: after the 8-byte atom header, 4
            // bytes of version and flags, and 4 more. An atom shorter than 16 + 4 = 20 bytes
            // cannot hold it.
            if (!hdlr || hdlr->length < 20) continue;
            file.seek(hdlr->offset + 16);
            if (file.readBlock(4) == TagLib::ByteVector("vide", 4)) return true;
        }
        return false;
    }

    bool Mp4(TagLib::MP4::File &file, const char *name) {
        // The tracks tell better than the name: sound in an ".mp4" is music.
        const bool video = HasVideoTrack(file);
        // Sound is required only where there is no video track, so a silent film still keeps its
        // tags.
        if (!Common(file, !video)) return false;
        TagLib::MP4::Tag *tag = file.tag();
        // Replaces the kind taken from the name and any that Common took from the genre. The items
        // below refine it, later ones overriding earlier ones.
        facts_.mediaType = video ? kMediaMovie : kMediaMusic;
        if (tag) {
            const TagLib::MP4::ItemMap &items = tag->itemMap();
            // The store's media kind, where the file has one. Each item is
            // read as the type TagLib keeps it in: the others are not set.
            if (const auto stik = items.find("stik"); stik != items.end()) {
                // Where a value fits both sound and film, the tracks decide: 1 is a music video
                // with a video track and music without. A video podcast carries both bits, 0x04 |
                // 0x02 = 0x06. Values not listed keep the kind the tracks gave.
                switch (stik->second.toByte()) {
                    case 0:
                    case 1: facts_.mediaType = video ? kMediaMusicVideo : kMediaMusic; break;
                    case 2: facts_.mediaType = kMediaAudiobook; break;
                    case 6: facts_.mediaType = kMediaMusicVideo; break;
                    case 9: facts_.mediaType = kMediaMovie; break;
                    case 10: facts_.mediaType = kMediaTVShow; break;
                    case 21: facts_.mediaType = video ? kMediaPodcast | kMediaMovie : kMediaPodcast; break;
                    default: break;
                }
            }
            // Comes after the media kind so that a set podcast flag wins over it.
            if (const auto pcst = items.find("pcst"); pcst != items.end() && pcst->second.toBool())
                facts_.mediaType = video ? kMediaPodcast | kMediaMovie : kMediaPodcast;
            if (const auto show = items.find("tvsh"); show != items.end() && !show->second.toStringList().isEmpty())
                if (!Put(TagText::kShow, show->second.toStringList().front())) return false;
            // Zero is skipped, as zero in the facts already means the file says nothing.
            if (const auto season = items.find("tvsn"); season != items.end() && season->second.toUInt() > 0)
                facts_.seasonNumber = season->second.toUInt();
            if (const auto episode = items.find("tves"); episode != items.end() && episode->second.toUInt() > 0)
                facts_.episodeNumber = episode->second.toUInt();
        }
        // The extension counts only while the kind is still plain music, so an ".m4b" marked as a
        // podcast stays a podcast.
        if (HasExtension(name, "m4b") && facts_.mediaType == kMediaMusic) facts_.mediaType = kMediaAudiobook;
        // Every video not named ".m4v" is "MP4 ", a ".mov" included.
        if (video) {
            facts_.filetype = FourCharacters(HasExtension(name, "m4v") ? "M4V " : "MP4 ");
            return Put(TagText::kFiletype, "MPEG-4 video file");
        }
        // The codec changes only the description: lossless and AAC files share the "M4A "
        // filetype.
        const TagLib::MP4::Properties *audio = file.audioProperties();
        const bool lossless = audio && audio->codec() == TagLib::MP4::Properties::ALAC;
        facts_.filetype = FourCharacters("M4A ");
        return lossless ? Put(TagText::kFiletype, "Apple Lossless audio file")
                        : Put(TagText::kFiletype, "AAC audio file");
    }

    // Sets no media type of its own, so the kind comes from the genre or else the name. The
    // filetype follows the contents: a WAV file named ".mp3" is still "WAV ".
    bool Wav(TagLib::RIFF::WAV::File &file) {
        if (!Common(file)) return false;
        facts_.filetype = FourCharacters("WAV ");
        return Put(TagText::kFiletype, "WAV audio file");
    }

    bool Aiff(TagLib::RIFF::AIFF::File &file) {
        if (!Common(file)) return false;
        facts_.filetype = FourCharacters("AIFF");
        return Put(TagText::kFiletype, "AIFF audio file");
    }

private:
    // The caller's own struct, which must outlive this object.
    FileFacts &facts_;
    // Indexed by TagText; an empty string means the file gave no such text.
    std::string texts_[kTextCount];
};

// The file's first bytes, read where they lie, leaving fd's offset alone.

}  // namespace

TagRead ReadFileTags(int fd, const char *name, FileFacts &facts, TagTextSink &texts) noexcept {
    if (!name) name = "";
    facts = FileFacts{};
    facts.mediaType = MediaTypeOfName(name);
    // What the name alone tells, kept to undo numbers written by a read that fails part way.
    const FileFacts untagged = facts;
    const MediaFormat format = FormatOf(fd, name);
    if (format == MediaFormat::kUnknown) return TagRead::kRead;
    // TagLib's stream closes what it is given: a descriptor of its own, at
    // the same open file, read only.
    const int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    // Only a shortage of memory is reported as a failure. Any other refusal leaves the file read
    // but untagged, with its kind from the name.
    if (own < 0) return errno == ENOMEM ? TagRead::kNoMemory : TagRead::kRead;
    std::unique_ptr<TagLib::FileStream> stream;
    try {
        stream = std::make_unique<TagLib::FileStream>(own, true);
    } catch (...) {
        // No stream exists to close the duplicate, so it is closed here. The same holds below for
        // a stream that did not open; past that point the stream's destructor closes it.
        close(own);
        return TagRead::kNoMemory;
    }
    if (!stream->isOpen()) {
        close(own);
        return TagRead::kRead;
    }
    try {
        Reading reading(facts);
        bool valid = false;
        constexpr auto kStyle = TagLib::AudioProperties::Average;
        // Each TagLib file only borrows the stream and is destroyed at the end of its case, while
        // the stream, declared outside the try, outlives it.
        switch (format) {
            case MediaFormat::kMpeg: {
                TagLib::MPEG::File file(stream.get(), TagLib::ID3v2::FrameFactory::instance(), true, kStyle);
                valid = file.isValid() && reading.Mpeg(file);
                break;
            }
            case MediaFormat::kMp4: {
                TagLib::MP4::File file(stream.get(), true, kStyle);
                valid = file.isValid() && reading.Mp4(file, name);
                break;
            }
            case MediaFormat::kWav: {
                TagLib::RIFF::WAV::File file(stream.get(), true, kStyle);
                valid = file.isValid() && reading.Wav(file);
                break;
            }
            case MediaFormat::kAiff: {
                TagLib::RIFF::AIFF::File file(stream.get(), true, kStyle);
                valid = file.isValid() && reading.Aiff(file);
                break;
            }
            // Not reached: FormatOf never returns the first two, and kUnknown has already returned
            // above.
            case MediaFormat::kFlac:
            case MediaFormat::kVorbis:
            case MediaFormat::kUnknown: break;
        }
        // An unparsable file is an ordinary result, not an error. The numbers already written are
        // undone so that none appears beside tagged == false.
        if (!valid) {
            facts = untagged;
            return TagRead::kRead;
        }
        // tagged is set only once the sink has taken every text.
        if (!reading.HandOver(texts)) return TagRead::kNoMemory;
        facts.tagged = true;
        return TagRead::kRead;
    } catch (const std::bad_alloc &) {
        // This handler must stand before the catch-all, which would otherwise report a memory
        // shortage as an unreadable file.
        facts = untagged;
        return TagRead::kNoMemory;
    } catch (...) {
        // Whatever else TagLib throws is a file it could not read.
        facts = untagged;
        return TagRead::kRead;
    }
}

namespace {

// Goes by the leading bytes, not by any type the tag declares. Empty or short data, or another
// image format, gives kNone.
CoverFormat PictureFormat(const TagLib::ByteVector &data) {
    if (data.size() >= 3 && data.startsWith(TagLib::ByteVector("\xFF\xD8\xFF", 3))) return CoverFormat::kJpeg;
    if (data.size() >= 8 && data.startsWith(TagLib::ByteVector("\x89PNG\r\n\x1A\n", 8))) return CoverFormat::kPng;
    return CoverFormat::kNone;
}

// The front cover of an ID3v2 tag, else its first picture.
TagLib::ByteVector Id3Picture(TagLib::ID3v2::Tag *tag) {
    if (!tag) return {};
    const TagLib::ID3v2::FrameList &frames = tag->frameListMap()["APIC"];
    TagLib::ByteVector first;
    for (TagLib::ID3v2::Frame *frame : frames) {
        // A frame listed under APIC need not be of TagLib's picture class; one that is not is
        // passed over.
        const auto *picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame *>(frame);
        if (!picture) continue;
        if (picture->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover) return picture->picture();
        // Testing for emptiness lets a later picture take the place of an earlier one without
        // data.
        if (first.isEmpty()) first = picture->picture();
    }
    return first;
}

}  // namespace

CoverFormat ReadCoverArt(int fd, const char *name, std::vector<unsigned char> &bytes) noexcept {
    // Cleared before anything can fail, so that every early return leaves it empty.
    bytes.clear();
    if (!name) name = "";
    const MediaFormat format = FormatOf(fd, name);
    if (format == MediaFormat::kUnknown) return CoverFormat::kNone;
    const int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return CoverFormat::kNone;
    std::unique_ptr<TagLib::FileStream> stream;
    try {
        stream = std::make_unique<TagLib::FileStream>(own, true);
    } catch (...) {
        close(own);
        return CoverFormat::kNone;
    }
    if (!stream->isOpen()) {
        close(own);
        return CoverFormat::kNone;
    }
    try {
        TagLib::ByteVector picture;
        switch (format) {
            case MediaFormat::kMpeg: {
                // The false leaves the audio properties unread here and in the cases below; a
                // cover needs none, so a file without usable sound can still give one.
                TagLib::MPEG::File file(stream.get(), TagLib::ID3v2::FrameFactory::instance(), false);
                if (file.isValid()) picture = Id3Picture(file.ID3v2Tag(false));
                break;
            }
            case MediaFormat::kMp4: {
                TagLib::MP4::File file(stream.get(), false);
                TagLib::MP4::Tag *tag = file.isValid() ? file.tag() : nullptr;
                // MP4 art is taken in stored order: the first cover is used and the rest ignored.
                if (tag && tag->contains("covr")) {
                    const TagLib::MP4::CoverArtList covers = tag->item("covr").toCoverArtList();
                    if (!covers.isEmpty()) picture = covers.front().data();
                }
                break;
            }
            case MediaFormat::kWav: {
                TagLib::RIFF::WAV::File file(stream.get(), false);
                if (file.isValid()) picture = Id3Picture(file.ID3v2Tag());
                break;
            }
            case MediaFormat::kAiff: {
                TagLib::RIFF::AIFF::File file(stream.get(), false);
                if (file.isValid()) picture = Id3Picture(file.tag());
                break;
            }
            case MediaFormat::kFlac:
            case MediaFormat::kVorbis:
            case MediaFormat::kUnknown: break;
        }
        // An empty picture, from a file that is invalid or has none, ends here as kNone too,
        // before anything is copied.
        const CoverFormat kind = PictureFormat(picture);
        if (kind == CoverFormat::kNone) return kind;
        bytes.assign(picture.begin(), picture.end());
        return kind;
    } catch (...) {
        // The copy into bytes can itself run out of memory, so they are cleared again to keep
        // kNone and empty bytes together.
        bytes.clear();
        return CoverFormat::kNone;
    }
}

}  // namespace itdb
