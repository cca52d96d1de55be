// One playlist file being written: created without following a symbolic
// link in its place, and filled through one large buffer of our own, so
// that a file costs a write per buffer-full; every write and the close
// are checked.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

namespace itdb {

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Creates or empties the file; false when it cannot be opened, a
    // symbolic link at path included.
    bool Open(const char *path);
    // False when not every byte reached the file.
    bool Write(std::string_view bytes) {
        if (file_ && bytes.size() <= kBufferSize - used_) {
            std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
            used_ += bytes.size();
            return true;
        }
        return WriteThrough(bytes);
    }
    // Flushes and closes; false when either fails. Nothing open is true.
    bool Close();

private:
    static constexpr std::size_t kBufferSize = std::size_t{1} << 18;

    bool Flush();
    bool WriteThrough(std::string_view bytes);

    std::FILE *file_ = nullptr;
    std::unique_ptr<char[]> buffer_;  // shared by every file, one open at a time
    std::size_t used_ = 0;
};

}  // namespace itdb
