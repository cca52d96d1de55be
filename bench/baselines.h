// The floors the library is measured against: the least work that reading
// the same file, or writing the same output, can take.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "itunesdb.h"

namespace itdb::bench {

// The cheapest pass over the file's bytes: read(2) front to back into
// buffer (capacity bytes, at least the library's window: kDefaultFill +
// kLargestRun), a look at each chunk's prefix (over each header, over a
// whole mhod, as the library steps) and at every text byte the string store
// reads; no records. Returns the sum of the text bytes, so that no read can
// be left out.
std::uint64_t BarePass(const std::string &path, std::uint8_t *buffer, std::size_t capacity);

// What one SaveiTunesDB wrote, each file once, in the order its progress
// lines first name them.
struct SaveOutput {
    std::vector<std::string> contents;                       // final bytes of each distinct file
    std::vector<std::pair<std::string, std::size_t>> opens;  // file name, index into contents
    std::uint64_t bytesWritten = 0;                          // over all files
};

// Runs SaveiTunesDB(db, fresh directory, prefix) once with progress lines on
// to learn the order of the files, and reads them back.
SaveOutput CaptureSave(ItdbDatabase *db, const char *prefix);

// The write the whole-file rule needs where nothing stands at the name, and
// nothing else: an unnamed file in the directory dirFd (O_TMPFILE), one
// write of bytes, one link at name (which fails, rather than replaces,
// where something stands), one close.
void WriteWhole(int dirFd, const std::string &name, const std::string &bytes);

// Makes dir and returns a descriptor of it.
int MakeDirectory(const std::string &dir);

// Makes dir and writes the same files in the same order, each as
// WriteWhole writes it.
void BareWrite(const std::string &dir, const SaveOutput &output);

}  // namespace itdb::bench
