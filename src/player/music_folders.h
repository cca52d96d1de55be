// The player's music as files: every regular file in the folders of its
// music folder (iPod_Control/Music/F00, F01, ...), whatever the database
// says of them. The walk follows no link, takes no terminal and waits on
// no FIFO, reads each directory once, and tells the failures of the
// machine as the other player files' failures are told.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>

namespace itdb {

// The music folder of a player: "Music" beside the database's folder
// (iPod_Control/Music for iPod_Control/iTunes/iTunesDB), or, when path is
// a directory, iPod_Control/Music below it; each name exactly first, then
// in any case. False when there is none (a failure to read a directory
// for a cause of the machine sets error, else it is 0).
bool FindMusicFolder(const char *path, char (&music)[PATH_MAX], int &error);

// One file of the walk, open for reading while the visitor has it.
struct MusicFile {
    const char *path;      // the music folder, the folder, the name
    std::size_t folderAt;  // where "FOLDER/NAME" starts in path
    int fd;                // a regular file's, read only; closed by the walk
    std::uint64_t size;
};

class MusicVisitor {
public:
    // false ends the walk (the visitor ran out of memory).
    virtual bool Visit(const MusicFile &file) noexcept = 0;
    // path (a folder or a file) could not be read for error, a cause of the
    // machine; the walk has logged it and goes on with the rest.
    virtual void Failed(const char *path, int error) noexcept = 0;

protected:
    ~MusicVisitor() = default;
};

enum class MusicWalk {
    kDone,
    kStopped,  // the visitor ended it
};

// Visits every regular file of every folder of music (from
// FindMusicFolder), folders and files in byte order of their names. Names
// beginning with '.' (a desktop's side files) are left out; so are links,
// FIFOs, devices, sockets and folders within folders, each logged.
MusicWalk WalkMusicFolders(const char *music, MusicVisitor &visitor);

}  // namespace itdb
