/*
 * Recognises a media file by signatures in its first bytes, with a separate test on its name.
 * FormatOfContent checks the length ReadMediaHead returned before each comparison, so a short
 * file's unfilled bytes stay unread.
 */
#include "tags/media_format.h"

#include <strings.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstring>

namespace itdb {

std::size_t ReadMediaHead(int fd, unsigned char (&head)[kMediaHeadBytes]) {
    std::size_t length = 0;
    // pread may deliver less than asked, so reading goes on at offset length; end of file and an
    // error both end it with what came so far.
    while (length < sizeof head) {
        const ssize_t n = pread(fd, head + length, sizeof head - length, static_cast<off_t>(length));
        if (n <= 0) break;
        length += static_cast<std::size_t>(n);
    }
    return length;
}

MediaFormat FormatOfContent(const unsigned char *head, std::size_t length) {
    if (length >= 3 && std::memcmp(head, "ID3", 3) == 0) return MediaFormat::kMpeg;
    if (length >= 8 && std::memcmp(head + 4, "ftyp", 4) == 0) return MediaFormat::kMp4;
    if (length >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0)
        return MediaFormat::kWav;
    if (length >= 12 && std::memcmp(head, "FORM", 4) == 0 &&
        (std::memcmp(head + 8, "AIFF", 4) == 0 || std::memcmp(head + 8, "AIFC", 4) == 0))
        return MediaFormat::kAiff;
    if (length >= 4 && std::memcmp(head, "fLaC", 4) == 0) return MediaFormat::kFlac;
    // A 27-byte page header and one segment-table entry put the first packet at byte 28; its 7
    // bytes end at 35.
    if (length >= 35 && std::memcmp(head, "OggS", 4) == 0 && std::memcmp(head + 28, "\x01vorbis", 7) == 0)
        return MediaFormat::kVorbis;
    // An MPEG audio frame's sync bits, for a file without an ID3v2 tag.
    if (length >= 2 && head[0] == 0xFF && (head[1] & 0xE0) == 0xE0) return MediaFormat::kMpeg;
    return MediaFormat::kUnknown;
}

bool HasExtension(const char *name, const char *extension) {
    const char *slash = std::strrchr(name, '/');
    const char *base = slash ? slash + 1 : name;
    // Searching only after the last slash keeps a directory's dot out: "a.mp3/track" has no
    // extension.
    const char *dot = std::strrchr(base, '.');
    return dot && dot != base && strcasecmp(dot + 1, extension) == 0;
}

}  // namespace itdb
