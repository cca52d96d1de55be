#include "failure_reason.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "terminal_text.h"
#include "whole_file.h"

namespace itdb2m3u {
namespace {

// Whether the code says no more than that a call of the system failed
// (an open, a directory made or opened, a write): the line names what
// failed, so the system's words alone say why.
bool OnlyTheSystemSaysWhy(int code) {
    return code == ITDB_E_CANNOT_OPEN || code == ITDB_E_DIRECTORY_FAILED || code == ITDB_E_WRITE_FAILED;
}

// Where in the database image the open failed, for the causes that have a
// place; null for the others.
const char *OffsetPhrase(int code) {
    switch (code) {
        case ITDB_E_DAMAGED:
        case ITDB_E_COMPRESSED_DAMAGED:
        case ITDB_E_READ_FAILED:
        case ITDB_E_OUT_OF_MEMORY: return " at ";
        case ITDB_E_FILE_SHRANK: return ", ending at ";
        default: return nullptr;
    }
}

std::string Describe(const ItdbError &cause, bool withOffset) {
    if (cause.system_errno != 0 && OnlyTheSystemSaysWhy(cause.code)) return std::strerror(cause.system_errno);
    std::string text = ItdbErrorString(cause.code);
    if (const char *phrase = withOffset ? OffsetPhrase(cause.code) : nullptr) {
        char offset[32];
        std::snprintf(offset, sizeof offset, "0x%06llX", cause.offset);
        text += phrase;
        text += offset;
    }
    // Out of memory needs no "Cannot allocate memory" after it.
    if (cause.system_errno != 0 && cause.code != ITDB_E_OUT_OF_MEMORY)
        text += std::string(": ") + std::strerror(cause.system_errno);
    return text;
}

}  // namespace

std::string DescribeCause(const ItdbError &cause) { return Describe(cause, false); }

std::string DescribeOpenFailure(const ItdbOpenReport &report) { return Describe(report.cause, true); }

bool KeepsWhatWasRead(const ItdbOpenReport &report) {
    switch (report.cause.code) {
        case ITDB_E_DAMAGED:
        case ITDB_E_COMPRESSED_DAMAGED:
        case ITDB_E_READ_FAILED:
        case ITDB_E_FILE_SHRANK:
        case ITDB_E_OUT_OF_MEMORY: return true;
        default: return false;
    }
}

std::string DescribeSaveFailure(const ItdbSaveReport &report, const char *outdir) {
    const ItdbError &cause = report.cause;
    const std::string path = ForTerminal(cause.path ? cause.path : outdir);
    if (cause.code == ITDB_E_DIRECTORY_FAILED) {
        // A file given as OUTDIR (a table's name, say): "Not a directory"
        // would not tell which of the two is wrong.
        struct stat st;
        if ((cause.system_errno == ENOTDIR || cause.system_errno == EEXIST) && cause.path &&
            stat(cause.path, &st) == 0 && !S_ISDIR(st.st_mode)) {
            const bool isOutdir = std::strcmp(cause.path, outdir) == 0;
            return "cannot make directory '" + path + "': a file is there, not a folder" +
                   (isOutdir ? " (OUTDIR is the folder the playlists go into)" : "");
        }
        return "cannot make directory '" + path + "': " + DescribeCause(cause);
    }
    // Only a file's failure is counted: any other failed the whole save.
    if (report.files_failed == 0) return "cannot write into '" + ForTerminal(outdir) + "': " + DescribeCause(cause);
    std::string line = "cannot write '" + path + "': " + DescribeCause(cause);
    const unsigned long tried = report.files_written + report.files_failed;
    if (itdb::IsDeviceFailure(cause.system_errno) && tried < report.files_total) {
        char rest[128];
        std::snprintf(rest, sizeof rest, "; the export stopped: %lu of %lu files written, the others are as they were",
                      report.files_written, report.files_total);
        return line + rest;
    }
    if (report.files_failed > 1) {
        char rest[96];
        std::snprintf(rest, sizeof rest, " (and %lu other file%s not written; each is as it was)",
                      report.files_failed - 1, report.files_failed == 2 ? "" : "s");
        line += rest;
    }
    return line;
}

}  // namespace itdb2m3u
