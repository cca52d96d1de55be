#include "output/save_settings.h"

#include "common/log.h"
#include "common/sized_options.h"

namespace itdb {

bool TakeSaveSettings(const ItdbSaveOptions *options, const char *prefix, SaveSettings &settings) {
    settings = SaveSettings{};
    ItdbSaveOptions taken;
    if (!TakeSizedOptions(options, taken) || taken.reserved != 0) {
        ITDB_LOG("unknown save options");
        return false;
    }
    if (taken.report && HostSize(taken.report) == 0) {
        ITDB_LOG("unknown save report");
        return false;
    }
    // Set first, so that options refused below are reported there too.
    settings.report = taken.report;
    switch (taken.format) {
        case ITDB_FORMAT_M3U: settings.format = PlaylistFormat::kM3u; break;
        case ITDB_FORMAT_M3U8: settings.format = PlaylistFormat::kM3u8; break;
        default:
            ITDB_LOG("save option format is %d, not ITDB_FORMAT_M3U or ITDB_FORMAT_M3U8", taken.format);
            return false;
    }
    switch (taken.paths) {
        case ITDB_PATHS_PREFIX: settings.relativePaths = false; break;
        case ITDB_PATHS_RELATIVE: settings.relativePaths = true; break;
        default:
            ITDB_LOG("save option paths is %d, not ITDB_PATHS_PREFIX or ITDB_PATHS_RELATIVE", taken.paths);
            return false;
    }
    settings.skipMaster = taken.no_master != 0;
    // A relative path needs to know where the tracks are; a prefix that is
    // relative itself would depend on the host's working directory.
    if (settings.relativePaths && !(prefix && prefix[0] == '/')) {
        if (prefix)
            ITDB_LOG("relative paths need an absolute prefix, not '%s'", prefix);
        else
            ITDB_LOG("relative paths need an absolute prefix, and none was given");
        return false;
    }
    if (taken.track_path_count > 0 && !taken.track_paths) {
        ITDB_LOG("save option track_path_count is %zu, and track_paths is NULL", taken.track_path_count);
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
    return true;
}

}  // namespace itdb
