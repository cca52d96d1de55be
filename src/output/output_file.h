// The files of one export: the output directory, opened once, and one file
// at a time written into it through one buffer of our own.
//
// Each file is written whole or not at all (file_system/whole_file.h): a
// temporary beside it takes its name once complete, so a file that cannot
// be written, or an export that is interrupted, leaves the previous file
// as it was. What stands where a file goes is not trusted: a symbolic
// link, a directory, anything else that is no regular file and a file
// with other hard links are refused and left as they are. A file that
// cannot be written is logged with its cause.
#pragma once

#include <sys/types.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "file_system/whole_file.h"
#include "itunesdb.h"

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
    // When it is not open: the errno, and the directory that could not be
    // made or opened (outdir or one of its parents).
    int Error() const { return error_; }
    const char *FailedPath() const { return failedPath_; }

private:
    const char *path_;
    int fd_ = -1;
    int error_ = 0;
    char failedPath_[PATH_MAX] = {};
};

class OutputFile {
public:
    explicit OutputFile(const OutputDirectory &directory) : directory_(&directory) {}
    // A file that is only ever a host's descriptor (OpenDescriptor).
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Starts the file name in the directory, as a temporary beside it;
    // false (logged) when it is refused or no temporary can be made.
    bool Open(const char *name);
    // Writes to the host's open descriptor fd instead, named name in
    // messages: it is neither closed nor replaced, and what reached it
    // before a failure stays there.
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
    // The bytes the open file holds so far, written and buffered.
    std::uint64_t Size() const { return flushed_ + used_; }
    // A descriptor of the open file that stays open past Close, for
    // CopyFrom into a later file (the caller closes it); -1 when the file
    // has failed or none could be had.
    int KeepDescriptor() const;

    // How CopyFrom went.
    enum class Copy {
        kDone,     // every byte is in the file
        kNotMade,  // none is: the source could not be read or came short
        kFailed,   // the file failed (logged), as a write does
    };
    // Appends length bytes of the file source holds from offset, read
    // through this file's buffer (source is read by position only). On
    // kNotMade the file holds what it held before the call.
    Copy CopyFrom(int source, off_t offset, std::uint64_t length);

    // Logs name as a file that cannot be written, for error (an errno),
    // without touching it.
    void Refuse(const char *name, int error);
    // Gives the open file up for error (an entry that could not be
    // composed): logged once; its temporary goes.
    void Fail(int error, Refusal refusal = Refusal::kNone);

    // Writes what is left and gives the file its name; true when every
    // byte reached it. A failed file is logged, and the previous one is as
    // it was. Nothing open is true.
    bool Close();

    // The errno of the file that failed last (or a refusal of
    // whole_file.h), 0 when it did not fail.
    int Error() const { return error_; }
    // The same as every report says it (an ItdbError without its path).
    ItdbError Cause() const;

    // Called with a named temporary's full path before it is made, and
    // with null once it is gone or renamed.
    void OnNamedTemporary(WholeFile::NameHook hook, void *context) { file_.OnNamed(hook, context); }

private:
    static constexpr std::size_t kBufferSize = std::size_t{1} << 18;

    char *ReserveSlowly(std::size_t size);
    bool Flush();

    bool TakeBuffer();

    const OutputDirectory *directory_ = nullptr;
    WholeFile file_;
    const char *name_ = nullptr;
    int fd_ = -1;                       // the temporary's, while the file is good
    bool borrowed_ = false;             // fd_ is the host's descriptor
    int error_ = 0;                     // once the file failed
    Refusal refusal_ = Refusal::kNone;  // which refusal error_ stands for
    char *buffer_ = nullptr;            // kept from file to file, one open at a time
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;
    std::uint64_t flushed_ = 0;  // bytes of the open file written before the buffer's
};

}  // namespace itdb
