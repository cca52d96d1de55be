// The files of one export: the output directory, opened once, and one file
// at a time written into it through one buffer of our own.
//
// What stands where a file goes is not trusted: a symbolic link is not
// followed, and anything but a regular file with no other links (a FIFO, a
// device, a hard link to a file elsewhere) is refused and left as it was.
// A file that cannot be written is logged with its cause and, when partly
// written, removed.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace itdb {

class OutputDirectory {
public:
    // Makes the directory with its missing parents and opens it (a symbolic
    // link given as the directory itself is followed); logs the cause when
    // either fails.
    explicit OutputDirectory(const char *path);
    ~OutputDirectory();
    OutputDirectory(const OutputDirectory &) = delete;
    OutputDirectory &operator=(const OutputDirectory &) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    const char *Path() const { return path_; }

private:
    const char *path_;
    int fd_ = -1;
};

class OutputFile {
public:
    explicit OutputFile(const OutputDirectory &directory) : directory_(&directory) {}
    // A file that is only ever a host's descriptor (OpenDescriptor).
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Opens name in the directory and empties it; false (logged) when it
    // cannot be opened or is refused.
    bool Open(const char *name);
    // Writes to the host's open descriptor fd, named name in messages: it
    // is neither closed nor removed, and what reached it before a failure
    // stays there.
    bool OpenDescriptor(int fd, const char *name);

    // Room for size bytes at the returned place, to be filled and then
    // handed over with Commit; null when the file has failed.
    char *Reserve(std::size_t size) {
        if (fd_ >= 0 && size <= capacity_ - used_) return buffer_ + used_;
        return ReserveSlowly(size);
    }
    void Commit(const char *end) { used_ = static_cast<std::size_t>(end - buffer_); }
    void Write(std::string_view bytes) {
        if (char *out = Reserve(bytes.size())) {
            std::memcpy(out, bytes.data(), bytes.size());
            Commit(out + bytes.size());
        }
    }
    // Logs name as a file that cannot be written, for cause, without
    // touching it.
    void Refuse(const char *name, const char *cause);
    // Gives the open file up for cause (an entry that could not be
    // composed): logged once, and removed.
    void Fail(const char *cause);

    // Writes what is left and closes; true when every byte reached the
    // file. A failed file is logged and removed. Nothing open is true.
    bool Close();

private:
    static constexpr std::size_t kBufferSize = std::size_t{1} << 18;

    char *ReserveSlowly(std::size_t size);
    bool TakeBuffer();
    bool Flush();
    void Remove();

    const OutputDirectory *directory_ = nullptr;
    const char *name_ = nullptr;
    int fd_ = -1;
    bool borrowed_ = false;          // fd_ is the host's
    const char *failure_ = nullptr;  // the cause, once the file failed
    char *buffer_ = nullptr;         // kept from file to file, one open at a time
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;
};

}  // namespace itdb
