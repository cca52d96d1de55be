// One playlist file being written: opened with mode "w+" behind a large
// stream buffer, every write and the close checked.
#pragma once

#include <cstdio>
#include <string_view>

namespace itdb {

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Creates or empties the file; false when it cannot be opened.
    bool Open(const char *path);
    // False when not every byte reached the stream.
    bool Write(std::string_view bytes);
    // Flushes and closes; false when either fails. Nothing open is true.
    bool Close();

private:
    std::FILE *file_ = nullptr;
    char *buffer_ = nullptr;  // shared by every file, one open at a time
};

}  // namespace itdb
