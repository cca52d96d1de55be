// What an export of the listening history asks for, checked once before
// anything is written: which file it is, where it goes, how its paths are
// written.
#pragma once

#include "itunesdb.h"
#include "output/save_settings.h"

namespace itdb {

enum class HistoryKind { kScrobblerLog, kCsv, kJsonLines, kLibraryXml };

struct HistorySettings : TrackPathSettings {
    HistoryKind kind = HistoryKind::kScrobblerLog;
    int fd = -1;  // the host's descriptor to write to; -1: the file
    ItdbExportReport *report = nullptr;
};

// The settings options asks for, with file the path to write (or null for
// the options' descriptor). False, with a log line naming what is wrong,
// when they are refused: an impossible size, a member this library does not
// know, a value out of range, neither a file nor a descriptor or both,
// relative paths without an absolute prefix to compute them from, or
// relative paths for the library XML (whose locations are URLs).
bool TakeHistorySettings(const ItdbExportOptions *options, const char *file, const char *prefix,
                         HistorySettings &settings);

}  // namespace itdb
