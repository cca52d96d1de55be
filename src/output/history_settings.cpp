#include "output/history_settings.h"

#include "common/log.h"
#include "common/sized_options.h"

namespace itdb {

bool TakeHistorySettings(const ItdbExportOptions *options, const char *file, const char *prefix,
                         HistorySettings &settings) {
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
        default:
            ITDB_LOG(
                "export option kind is %d, not ITDB_EXPORT_SCROBBLER_LOG, ITDB_EXPORT_CSV or "
                "ITDB_EXPORT_JSON_LINES",
                taken.kind);
            return false;
    }
    switch (taken.paths) {
        case ITDB_PATHS_PREFIX: settings.relativePaths = false; break;
        case ITDB_PATHS_RELATIVE: settings.relativePaths = true; break;
        default:
            ITDB_LOG("export option paths is %d, not ITDB_PATHS_PREFIX or ITDB_PATHS_RELATIVE", taken.paths);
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
    settings.fd = file ? -1 : taken.fd;
    settings.report = taken.report;
    if (settings.report && HostSize(settings.report) == 0) {
        ITDB_LOG("unknown export report");
        return false;
    }
    if (taken.track_path_count > 0 && !taken.track_paths) {
        ITDB_LOG("export option track_path_count is %zu, and track_paths is NULL", taken.track_path_count);
        return false;
    }
    // An entry relative itself would depend on the host's working directory.
    for (std::size_t i = 0; settings.relativePaths && i < taken.track_path_count; ++i) {
        const char *path = taken.track_paths[i];
        if (path && path[0] != '/') {
            ITDB_LOG("relative paths need absolute track paths, not '%s'", path);
            return false;
        }
    }
    settings.trackPaths = taken.track_paths;
    settings.trackPathCount = taken.track_path_count;
    // The log holds no paths; a table's relative paths need to know where
    // the tracks are.
    if (settings.kind != HistoryKind::kScrobblerLog && settings.relativePaths && !(prefix && prefix[0] == '/')) {
        if (prefix)
            ITDB_LOG("relative paths need an absolute prefix, not '%s'", prefix);
        else
            ITDB_LOG("relative paths need an absolute prefix, and none was given");
        return false;
    }
    return true;
}

}  // namespace itdb
