// The CLI's words for the causes the library returns, one wording per
// cause: the library's (ItdbErrorString) for its code, the system's
// (strerror) for its errno. Why a database could not be read (its open
// report), why an export failed (its save report), why anything else did.
#pragma once

#include <string>

#include "itunesdb.h"

namespace itdb2m3u {

// What follows the line's "cannot ... 'PATH': ": the library's words for
// the code, then the system's for its errno; the system's alone where the
// code says only that a call of the system failed ("Permission denied"),
// the library's alone for out of memory.
std::string DescribeCause(const ItdbError &cause);

// What follows "cannot read database 'FILE': ": the cause, with its offset
// where it has one ("No such file or directory", "empty file", "damaged at
// 0x0001A2", ...).
std::string DescribeOpenFailure(const ItdbOpenReport &report);

// Whether the records read before the failure are a part of the database
// that -k can list and export: the file was one, and broke on the way.
bool KeepsWhatWasRead(const ItdbOpenReport &report);

// The one line, without the program's name, that says why an export into
// outdir failed: the first failure, how many others, and whether the
// export stopped there.
std::string DescribeSaveFailure(const ItdbSaveReport &report, const char *outdir);

}  // namespace itdb2m3u
