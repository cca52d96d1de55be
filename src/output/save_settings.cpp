/*
 * Turns the options of a save or an export into settings, refusing bad ones with a log line.
 * TakeSaveSettings checks the options' size and the report, then the format, and hands the path
 * members to TakeTrackPathSettings, which resets and fills the base part of the same settings.
 * After a refusal the settings may be partly filled.
 */
#include "output/save_settings.h"

#include "common/log.h"
#include "common/sized_options.h"

namespace itdb {

bool TakeTrackPathSettings(const char *call, int paths, const char *prefix, const char *const *trackPaths,
                           std::size_t trackPathCount, bool writesPaths, TrackPathSettings &settings) {
    // Only the base part is reset: the report, format and skipMaster that TakeSaveSettings has
    // already stored must survive this call.
    static_cast<TrackPathSettings &>(settings) = TrackPathSettings{};
    switch (paths) {
        case ITDB_PATHS_PREFIX: settings.relativePaths = false; break;
        case ITDB_PATHS_RELATIVE: settings.relativePaths = true; break;
        default:
            ITDB_LOG("%s option paths is %d, not ITDB_PATHS_PREFIX or ITDB_PATHS_RELATIVE", call, paths);
            return false;
    }
    // With no paths to write, the prefix and the table go unchecked, and the table stays null with
    // a count of 0.
    if (!writesPaths) return true;
    // A relative path needs to know where the tracks are; a prefix that is
    // relative itself would depend on the host's working directory.
    if (settings.relativePaths && !(prefix && prefix[0] == '/')) {
        if (prefix)
            ITDB_LOG("relative paths need an absolute prefix, not '%s'", prefix);
        else
            ITDB_LOG("relative paths need an absolute prefix, and none was given");
        return false;
    }
    if (trackPathCount > 0 && !trackPaths) {
        ITDB_LOG("%s option track_path_count is %zu, and track_paths is NULL", call, trackPathCount);
        return false;
    }
    // An entry relative itself would depend on the host's working directory.
    for (std::size_t i = 0; settings.relativePaths && i < trackPathCount; ++i) {
        const char *path = trackPaths[i];
        // A null entry passes; an empty text is refused, since its first byte is the terminator
        // and not '/'.
        if (path && path[0] != '/') {
            ITDB_LOG("relative paths need absolute track paths, not '%s'", path);
            return false;
        }
    }
    // The table is borrowed, not copied, so it must outlive the use of these settings.
    settings.trackPaths = trackPaths;
    settings.trackPathCount = trackPathCount;
    return true;
}

bool TakeSaveSettings(const ItdbSaveOptions *options, const char *prefix, SaveSettings &settings) {
    settings = SaveSettings{};
    ItdbSaveOptions taken;
    if (!TakeSizedOptions(options, taken) || taken.reserved != 0) {
        ITDB_LOG("unknown save options");
        return false;
    }
    // Tested before it is stored, so a refused report never reaches settings.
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
    settings.skipMaster = taken.no_master != 0;
    return TakeTrackPathSettings("save", taken.paths, prefix, taken.track_paths, taken.track_path_count, true,
                                 settings);
}

}  // namespace itdb
