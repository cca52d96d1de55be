// The library's test hooks, all of one kind: a weak reference that only a
// test program defines. In the shipped library each stays null, so the
// plug-in carries no state for them and no way to reach them.
#pragma once

#include <cstdarg>

namespace itdb {

// Consulted before every allocation (working memory or an arena's): true
// makes it fail. working tells the kind.
[[gnu::weak, gnu::visibility("hidden")]] bool AllocationFails(bool working);

// When defined, every log message goes to it instead of the system log.
[[gnu::weak, gnu::visibility("hidden")]] void LogMessageHook(int priority, const char *format, std::va_list args);

// When defined and true, every whole-file writer uses a named temporary, as
// on a file system without unnamed ones.
[[gnu::weak, gnu::visibility("hidden")]] bool NamedTemporariesOnly();

// When defined, every read of a database takes its knobs from it
// (reader/reader.h): a window of another size, a limit to inflation, a
// hook after each read(2), an image in memory instead of the file.
struct ReadKnobs;
[[gnu::weak, gnu::visibility("hidden")]] void TuneRead(ReadKnobs &knobs);

// Called each time a directory's names are read, so that tests can bound
// how often.
[[gnu::weak, gnu::visibility("hidden")]] void DirectoryListed();

}  // namespace itdb
