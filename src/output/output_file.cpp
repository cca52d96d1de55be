#include "output/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <new>

namespace itdb {

OutputFile::~OutputFile() { Close(); }

bool OutputFile::Open(const char *path) {
    if (!Close()) return false;
    if (!buffer_) {
        buffer_.reset(new (std::nothrow) char[kBufferSize]);
        if (!buffer_) return false;
    }
    // O_NOFOLLOW: a link planted where the file goes must not send our
    // bytes to a file elsewhere.
    const int fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    file_ = fdopen(fd, "w+");
    if (!file_) {
        close(fd);
        return false;
    }
    // Our buffer already gathers the bytes: the stream passes each
    // buffer-full straight to the file.
    std::setvbuf(file_, nullptr, _IONBF, 0);
    used_ = 0;
    return true;
}

bool OutputFile::Flush() {
    const std::size_t used = used_;
    used_ = 0;
    return std::fwrite(buffer_.get(), 1, used, file_) == used;
}

bool OutputFile::WriteThrough(std::string_view bytes) {
    if (!file_) return false;
    if (!Flush()) return false;
    if (bytes.size() <= kBufferSize) {
        std::memcpy(buffer_.get(), bytes.data(), bytes.size());
        used_ = bytes.size();
        return true;
    }
    return std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size();
}

bool OutputFile::Close() {
    if (!file_) return true;
    const bool flushed = Flush();
    std::FILE *file = file_;
    file_ = nullptr;
    return std::fclose(file) == 0 && flushed;
}

}  // namespace itdb
