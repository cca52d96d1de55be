// The open's report, built once from the open database when the open ends.
#pragma once

#include "itunesdb.h"
#include "reader/reader.h"

namespace itdb {

// What the open of path into db says: what the player's files added (from
// the open database, when db is it), and why the open failed (failure, in
// the 0.3 members and as an ItdbError).
ItdbOpenReport OpenReportOf(const ItdbDatabase *db, const char *path, const OpenFailure &failure);

// The report of an open refused before anything was read: every member
// zero but the cause.
ItdbOpenReport RefusedOpenReport(int code);

}  // namespace itdb
