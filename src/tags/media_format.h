// What kind of media file a file is, told from its first bytes: the test
// the tags' reader and their writer both make before they hand a file to
// TagLib, each then looking at the name where the bytes tell nothing.
#pragma once

#include <cstddef>

namespace itdb {

enum class MediaFormat { kUnknown, kMpeg, kMp4, kWav, kAiff, kFlac, kVorbis };

// The bytes at a file's start that FormatOfContent looks at.
inline constexpr std::size_t kMediaHeadBytes = 36;

// Up to kMediaHeadBytes from the start of the file fd is open on, read
// with pread (its offset stays where it is); the bytes read.
std::size_t ReadMediaHead(int fd, unsigned char (&head)[kMediaHeadBytes]);

// What a file whose first length bytes are head holds; kUnknown when they
// do not say.
MediaFormat FormatOfContent(const unsigned char *head, std::size_t length);

// Whether the last component of name ends in a dot and extension, in any
// case (a dot-file's name alone is no extension).
bool HasExtension(const char *name, const char *extension);

}  // namespace itdb
