#include "output/output_file.h"

#include <cstdlib>

namespace itdb {

namespace {

// Large enough that a typical tracks file goes out in a few system calls.
constexpr std::size_t kStreamBufferSize = std::size_t{1} << 18;

}  // namespace

OutputFile::~OutputFile() {
    Close();
    std::free(buffer_);
}

bool OutputFile::Open(const char *path) {
    if (!Close()) return false;
    file_ = std::fopen(path, "w+");
    if (!file_) return false;
    if (!buffer_) buffer_ = static_cast<char *>(std::malloc(kStreamBufferSize));
    // Without the buffer the stream keeps its own, smaller one.
    if (buffer_) std::setvbuf(file_, buffer_, _IOFBF, kStreamBufferSize);
    return true;
}

bool OutputFile::Write(std::string_view bytes) {
    if (!file_) return false;
    return std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size();
}

bool OutputFile::Close() {
    if (!file_) return true;
    std::FILE *file = file_;
    file_ = nullptr;
    return std::fclose(file) == 0;
}

}  // namespace itdb
