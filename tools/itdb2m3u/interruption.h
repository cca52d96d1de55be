// SIGINT, SIGTERM, SIGHUP and SIGPIPE (a reader of standard output that
// went away, such as a pager quit or head): the program stops where it is,
// removes the named temporaries of its own writers and of the save or the
// history's export that runs, says in
// one line how many files were written, and exits with 128 + the signal's
// number. Every file is then either as it was or complete: the writers
// give a file its name only once it is complete, and an unnamed temporary
// goes with the process.
#pragma once

#include "itunesdb.h"

namespace itdb2m3u {

// Installs the handlers.
void HandleInterruptions();

// What the line counts while a step that writes files runs: files done of
// total (both kept up to date by the step) and the verb that says what was
// done with them ("written", "copied"). Null done: nothing runs.
void WatchFiles(const volatile unsigned long *done, const volatile unsigned long *total, const char *verb);

// A step that writes files without a count here starts (the copy): from
// then on the line no longer says that no file was changed.
void NoteWritingStarts();

// The same for a save with this report (kept up to date by the library),
// whose named temporary is removed too. Null: no save runs.
void WatchSave(const ItdbSaveReport *report);

// The history's export with this report, whose named temporary is removed
// too. Null: no export runs.
void WatchExport(const ItdbExportReport *report);

}  // namespace itdb2m3u
