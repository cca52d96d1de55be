/*
 * Turns the host's options into one HistorySettings and stops with a log line at the first thing
 * refused. The options are taken into a local copy first, and every check reads that copy. The
 * kind is settled before the path checks, since both the refusal of relative paths and the last
 * argument to TakeTrackPathSettings depend on it. That call fills the inherited path members and
 * has the final say.
 */
#include "output/history_settings.h"

#include "common/log.h"
#include "common/sized_options.h"

namespace itdb {

bool TakeHistorySettings(const ItdbExportOptions *options, const char *file, const char *prefix,
                         HistorySettings &settings) {
    // A refusal can leave settings half filled, for example kind set and report still null, so a
    // caller may use them only after true.
    settings = HistorySettings{};
    ItdbExportOptions taken;
    if (!TakeSizedOptions(options, taken) || taken.reserved != 0) {
        ITDB_LOG("unknown export options");
        return false;
    }
    switch (taken.kind) {
        case ITDB_EXPORT_SCROBBLER_LOG: settings.kind = HistoryKind::kScrobblerLog; break;
        case ITDB_EXPORT_CSV: settings.kind = HistoryKind::kCsv; break;
        case ITDB_EXPORT_JSON_LINES: settings.kind = HistoryKind::kJsonLines; break;
        case ITDB_EXPORT_ITUNES_XML: settings.kind = HistoryKind::kLibraryXml; break;
        default:
            ITDB_LOG(
                "export option kind is %d, not ITDB_EXPORT_SCROBBLER_LOG, ITDB_EXPORT_CSV, "
                "ITDB_EXPORT_JSON_LINES or ITDB_EXPORT_ITUNES_XML",
                taken.kind);
            return false;
    }
    // A location in the library XML is a URL, which is absolute.
    if (settings.kind == HistoryKind::kLibraryXml && taken.paths == ITDB_PATHS_RELATIVE) {
        ITDB_LOG("export option paths is ITDB_PATHS_RELATIVE, and the library XML's locations are absolute");
        return false;
    }
    // A descriptor of 0 is none: a host that left file NULL by mistake is
    // told so, rather than having standard input written to.
    if (file && taken.fd != 0) {
        ITDB_LOG("export option fd is %d, and a file is given too", taken.fd);
        return false;
    }
    if (!file && taken.fd <= 0) {
        if (taken.fd < 0)
            ITDB_LOG("export option fd is %d, not an open descriptor", taken.fd);
        else
            ITDB_LOG("export needs a file or the option fd, and neither was given");
        return false;
    }
    if (file && !*file) {
        ITDB_LOG("export file is empty text");
        return false;
    }
    // With a file given, taken.fd is 0 by now, which as a descriptor would mean standard input; -1
    // is stored instead.
    settings.fd = file ? -1 : taken.fd;
    settings.report = taken.report;
    // A null report is allowed and means none is wanted; one whose size reads as 0 is refused.
    if (settings.report && HostSize(settings.report) == 0) {
        ITDB_LOG("unknown export report");
        return false;
    }
    // The log holds no paths.
    return TakeTrackPathSettings("export", taken.paths, prefix, taken.track_paths, taken.track_path_count,
                                 settings.kind != HistoryKind::kScrobblerLog, settings);
}

}  // namespace itdb
