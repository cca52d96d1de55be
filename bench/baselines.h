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

// Reads the file through the library's window (read(2) into a bounded
// buffer) and walks its chunks as the library does (over each header, over
// a whole mhod), reading every text byte the store reads once and making
// no records.
// Returns the sum of the text bytes, so that no read can be left out.
std::uint64_t BarePass(const std::string &path);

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

// Makes dir and writes the same files in the same order, each with one
// open, one write and one close.
// Writes bytes as the whole file at path with one open, write and close.
void WriteWhole(const std::string &path, const std::string &bytes);

void BareWrite(const std::string &dir, const SaveOutput &output);

}  // namespace itdb::bench
