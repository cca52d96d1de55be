/*
 * Stores a rating and a play count in the tags of an open audio file through TagLib. WritePlayTags
 * settles the format first, then rewinds the descriptor, hands TagLib a duplicate of it and opens
 * the file class for that format. One of three helpers edits the tag in memory: TagId3 for MPEG,
 * WAV and AIFF, TagMp4 for MP4, TagXiph for FLAC and Ogg Vorbis. Nothing reaches the file until
 * save() runs. An unknown format returns before the offset is moved or a stream made.
 */
#include "tags/play_tags.h"

#include <aifffile.h>
#include <flacfile.h>
#include <id3v2tag.h>
#include <mp4file.h>
#include <mp4tag.h>
#include <mpegfile.h>
#include <popularimeterframe.h>
#include <textidentificationframe.h>
#include <tfilestream.h>
#include <vorbisfile.h>
#include <wavfile.h>
#include <xiphcomment.h>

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

// The contents first, as the tags are read: the name only where they
// leave the kind open.
MediaFormat FormatOf(int fd, const char *name) {
    unsigned char head[kMediaHeadBytes];
    const MediaFormat format = FormatOfContent(head, ReadMediaHead(fd, head));
    if (format != MediaFormat::kUnknown) return format;
    if (HasExtension(name, "mp3")) return MediaFormat::kMpeg;
    return MediaFormat::kUnknown;
}

// "0.8" for 80: the shortest text of rating / 100.
TagLib::String Fraction(std::uint8_t rating) {
    // Ratings over 100 count as 100, so the text stays within "0.0" to "1.0".
    const unsigned r = rating > 100 ? 100u : rating;
    if (r == 100) return "1.0";
    // Two digits keep small ratings right: 5 gives "0.05". Only one closing zero is dropped, so 80
    // goes from "0.80" to "0.8" and a digit is left after the point.
    std::string text = "0." + std::to_string(r / 10) + std::to_string(r % 10);
    if (text.back() == '0') text.pop_back();
    return TagLib::String(text);
}

TagLib::String Number(std::uint32_t n) { return TagLib::String(std::to_string(n)); }

void SetUserText(TagLib::ID3v2::Tag &tag, const char *description, const TagLib::String *value) {
    // find returns one frame at a time, so the loop runs until none is left; this clears
    // duplicates too. removeFrame also deletes the frame, so old must not be used afterwards.
    while (TagLib::ID3v2::UserTextIdentificationFrame *old =
               TagLib::ID3v2::UserTextIdentificationFrame::find(&tag, description))
        tag.removeFrame(old);
    // A null value means removal only: the old frames are gone and none takes their place.
    if (!value) return;
    tag.addFrame(new TagLib::ID3v2::UserTextIdentificationFrame(description, TagLib::StringList(*value)));
}

void TagId3(TagLib::ID3v2::Tag &tag, const PlayTags &tags) {
    // Every POPM frame goes, whichever player's e-mail it carries, so the one added below is the
    // only one.
    tag.removeFrames("POPM");
    auto *popm = new TagLib::ID3v2::PopularimeterFrame();
    // 0-100 onto 0-255, rounded: 100 is 255, 20 (one star) 51.
    popm->setRating(static_cast<int>((tags.rating * 255u + 50u) / 100u));
    popm->setCounter(tags.playCount);
    // The tag owns the frame from here on and deletes it.
    tag.addFrame(popm);
    const TagLib::String rating = Fraction(tags.rating), plays = Number(tags.playCount);
    // A rating of 0 passes null and so removes FMPS_Rating, while the play count is written even
    // when it is 0. The POPM frame above is also written in both cases, with 0 as its rating.
    SetUserText(tag, "FMPS_Rating", tags.rating ? &rating : nullptr);
    SetUserText(tag, "FMPS_Playcount", &plays);
}

void TagMp4(TagLib::MP4::Tag &tag, const PlayTags &tags) {
    // Freeform MP4 items are keyed "----:mean:name"; the whole string is the key, so setting and
    // removing must use the same one.
    const TagLib::String rating = "----:com.apple.iTunes:FMPS_Rating";
    if (tags.rating)
        tag.setItem(rating, TagLib::MP4::Item(TagLib::StringList(Fraction(tags.rating))));
    else
        tag.removeItem(rating);
    tag.setItem("----:com.apple.iTunes:FMPS_Playcount", TagLib::MP4::Item(TagLib::StringList(Number(tags.playCount))));
}

void TagXiph(TagLib::Ogg::XiphComment &comment, const PlayTags &tags) {
    if (tags.rating) {
        // The last argument replaces the fields of that name; without it a second write would
        // leave two values side by side.
        comment.addField("RATING", Number(tags.rating), true);
        comment.addField("FMPS_RATING", Fraction(tags.rating), true);
    } else {
        comment.removeFields("RATING");
        comment.removeFields("FMPS_RATING");
    }
    comment.addField("FMPS_PLAYCOUNT", Number(tags.playCount), true);
}

}  // namespace

TagWrite WritePlayTags(int fd, const char *name, const PlayTags &tags, std::string &cause) noexcept {
    if (!name) name = "";
    const MediaFormat format = FormatOf(fd, name);
    // FormatOf reads with pread, so fd's offset is still where the caller had it on this return.
    if (format == MediaFormat::kUnknown) return TagWrite::kNotTaggable;
    try {
        // TagLib's stream closes what it is given: a descriptor of its own,
        // sharing fd's offset, which must stand at the start (TagLib takes
        // it so: from the end, its writes to a WAV file were lost).
        if (lseek(fd, 0, SEEK_SET) != 0) {
            cause = std::strerror(errno);
            return TagWrite::kFailed;
        }
        // The duplicate is closed with the stream, which leaves the caller's fd open; the
        // close-on-exec flag keeps it out of programs started meanwhile.
        const int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (own < 0) {
            cause = std::strerror(errno);
            return TagWrite::kFailed;
        }
        // Declared outside the switch so that it outlives the file object of each case, which uses
        // the stream without owning it.
        std::unique_ptr<TagLib::FileStream> stream;
        try {
            stream = std::make_unique<TagLib::FileStream>(own, false);
        } catch (...) {
            // No stream took over the descriptor, so it is closed here before the outer handlers
            // set the cause.
            close(own);
            throw;
        }
        // TagLib falls back to reading only when it cannot open for writing, so an open stream
        // alone is not enough to save.
        if (!stream->isOpen() || stream->readOnly()) {
            cause = "the copy cannot be opened for its tags";
            return TagWrite::kFailed;
        }
        // Kept apart to tell the two failures below: valid false means nothing was saved, valid
        // true with saved false means save() itself failed.
        bool valid = false, saved = false;
        switch (format) {
            case MediaFormat::kMpeg: {
                // TagLib takes any bytes for MPEG: a file is one only where
                // it finds the stream.
                TagLib::MPEG::File file(stream.get(), TagLib::ID3v2::FrameFactory::instance(), true);
                const TagLib::AudioProperties *audio = file.isValid() ? file.audioProperties() : nullptr;
                // The sample rate comes from a frame header, so the true passed above, which has
                // TagLib read the audio properties, is needed here; the other formats do without
                // them and pass false.
                if ((valid = audio && audio->sampleRate() > 0)) {
                    // The argument makes an ID3v2 tag where the file has none, so the reference is
                    // valid for an untagged MP3 as well.
                    TagId3(*file.ID3v2Tag(true), tags);
                    // The ID3v1 and APE tags a file has stay as they are.
                    saved = file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone);
                }
                break;
            }
            case MediaFormat::kMp4: {
                TagLib::MP4::File file(stream.get(), false);
                if ((valid = file.isValid() && file.tag())) {
                    TagMp4(*file.tag(), tags);
                    saved = file.save();
                }
                break;
            }
            case MediaFormat::kWav: {
                TagLib::RIFF::WAV::File file(stream.get(), false);
                if ((valid = file.isValid())) {
                    TagId3(*file.ID3v2Tag(), tags);
                    saved = file.save();
                }
                break;
            }
            case MediaFormat::kAiff: {
                TagLib::RIFF::AIFF::File file(stream.get(), false);
                if ((valid = file.isValid() && file.tag())) {
                    TagId3(*file.tag(), tags);
                    saved = file.save();
                }
                break;
            }
            case MediaFormat::kFlac: {
                TagLib::FLAC::File file(stream.get(), TagLib::ID3v2::FrameFactory::instance(), false);
                if ((valid = file.isValid())) {
                    // As with MPEG, true creates the comment block when the file lacks one.
                    TagXiph(*file.xiphComment(true), tags);
                    saved = file.save();
                }
                break;
            }
            case MediaFormat::kVorbis: {
                TagLib::Ogg::Vorbis::File file(stream.get(), false);
                if ((valid = file.isValid() && file.tag())) {
                    TagXiph(*file.tag(), tags);
                    saved = file.save();
                }
                break;
            }
            // Returned as kNotTaggable above; the case is listed so that the switch names each
            // format.
            case MediaFormat::kUnknown: break;
        }
        if (!valid) {
            cause = "TagLib cannot read the copy's format";
            return TagWrite::kFailed;
        }
        if (!saved) {
            cause = "TagLib could not write the copy's tags";
            return TagWrite::kFailed;
        }
        return TagWrite::kWritten;
    } catch (const std::bad_alloc &) {
        cause = std::strerror(ENOMEM);
        return TagWrite::kFailed;
    } catch (...) {
        // An exception may come after writing has begun, so it is reported like a failed save.
        // Catching everything also matters because the function is noexcept: an exception that
        // left it would end the program.
        cause = "TagLib could not write the copy's tags";
        return TagWrite::kFailed;
    }
}

}  // namespace itdb
