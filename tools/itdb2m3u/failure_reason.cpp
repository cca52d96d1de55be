/*
 * Puts the reports of opening a database and of saving files into words for the user. Each
 * function picks its text by the failure kind and draws on the report's errno, offset, path or
 * counts only where that kind uses them. The results are phrases without a line end, left for the
 * caller to print.
 */
#include "failure_reason.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "whole_file.h"

namespace itdb2m3u {
namespace {

// The offset is padded to at least six hex digits, as in "damaged at 0x001A2B", and a cause
// follows after a colon when there is one.
std::string At(const char *what, unsigned long long offset, const char *cause = nullptr) {
    char text[160];
    std::snprintf(text, sizeof text, "%s at 0x%06llX%s%s", what, offset, cause ? ": " : "", cause ? cause : "");
    return text;
}

// What stands where a file goes, when it was refused; else the system's
// words.
std::string FileCause(int error) {
    // The refusal codes arrive in the same int as errno values, so they must be picked out before
    // strerror sees the number.
    switch (error) {
        case itdb::kRefusedLink: return "a symbolic link is in its place";
        case itdb::kRefusedDirectory: return "a directory is in its place";
        case itdb::kRefusedNotRegular: return "something that is not a regular file is in its place";
        case itdb::kRefusedOtherLinks: return "the file there has other hard links";
        default: return std::strerror(error);
    }
}

}  // namespace

std::string DescribeOpenFailure(const ItdbOpenReport &report) {
    switch (report.failure) {
        case ITDB_FAILURE_CANNOT_OPEN: return std::strerror(report.failure_errno);
        case ITDB_FAILURE_NOT_REGULAR_FILE:
            return report.failure_errno == EISDIR ? std::strerror(EISDIR) : "not a regular file";
        case ITDB_FAILURE_EMPTY: return "empty file";
        case ITDB_FAILURE_TOO_LARGE: return "too large (4 GiB or more)";
        case ITDB_FAILURE_NOT_A_DATABASE: return "not a database";
        case ITDB_FAILURE_DAMAGED: return At("damaged", report.failure_offset);
        case ITDB_FAILURE_COMPRESSED_DAMAGED: return At("compressed data damaged", report.failure_offset);
        case ITDB_FAILURE_READ_FAILED:
            // An errno of 0 here stands for a read that ended early without a system error, for
            // which strerror would have nothing useful to say.
            return report.failure_errno == 0
                       ? At("the file got shorter while it was read, ending", report.failure_offset)
                       : At("read error", report.failure_offset, std::strerror(report.failure_errno));
        case ITDB_FAILURE_OUT_OF_MEMORY: return At("out of memory", report.failure_offset);
        case ITDB_FAILURE_ANOTHER_OPEN: return "another database is open";
        default: return "failed";
    }
}

// True for the same failures that DescribeOpenFailure reports with an offset, those met partway
// through the data; a failure kind not listed counts as nothing kept.
bool KeepsWhatWasRead(const ItdbOpenReport &report) {
    switch (report.failure) {
        case ITDB_FAILURE_DAMAGED:
        case ITDB_FAILURE_COMPRESSED_DAMAGED:
        case ITDB_FAILURE_READ_FAILED:
        case ITDB_FAILURE_OUT_OF_MEMORY: return true;
        default: return false;
    }
}

// Only a file failure goes on past the switch to the counts; the other kinds return a complete
// message at once.
std::string DescribeSaveFailure(const ItdbSaveReport &report, const char *outdir) {
    std::string line;
    switch (report.failure) {
        case ITDB_SAVE_FAILURE_DIRECTORY:
            return "cannot make directory '" + std::string(report.failure_path) +
                   "': " + std::strerror(report.failure_errno);
        case ITDB_SAVE_FAILURE_OUT_OF_MEMORY: return std::string("cannot write into '") + outdir + "': out of memory";
        case ITDB_SAVE_FAILURE_FILE: break;
        default: return std::string("cannot write into '") + outdir + "'";
    }
    line = "cannot write '" + std::string(report.failure_path) + "': " + FileCause(report.failure_errno);
    const unsigned long tried = report.files_written + report.files_failed;
    // Files neither written nor failed were never tried. With 3 written, 1 failed and 10 in all, 4
    // is below 10 and the text says 3 of 10 were written. If the device failed on the very last
    // file, nothing was left untried and the count below is used instead.
    if (itdb::IsDeviceFailure(report.failure_errno) && tried < report.files_total) {
        char rest[128];
        std::snprintf(rest, sizeof rest, "; the export stopped: %lu of %lu files written, the others are as they were",
                      report.files_written, report.files_total);
        return line + rest;
    }
    // The line already names one failed file, so the rest is one less: 2 failures read "1 other
    // file", 3 read "2 other files".
    if (report.files_failed > 1) {
        char rest[96];
        std::snprintf(rest, sizeof rest, " (and %lu other file%s not written; each is as it was)",
                      report.files_failed - 1, report.files_failed == 2 ? "" : "s");
        line += rest;
    }
    return line;
}

}  // namespace itdb2m3u
