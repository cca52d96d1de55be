#include "request.h"

#include <sys/stat.h>

#include <climits>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "mount_point.h"
#include "terminal_text.h"

namespace itdb2m3u {
namespace {

// A mount point or prefix as an absolute path without a trailing '/', so
// that the playlists open from wherever they are and a track's location
// (which begins with '/') joins it with one: "" is the root.
std::string AbsoluteWithoutTrailingSlash(const std::string &path) {
    std::string absolute = path;
    if (!path.empty() && path.front() != '/') {
        std::error_code ec;
        const std::filesystem::path made = std::filesystem::absolute(path, ec).lexically_normal();
        if (!ec) absolute = made.string();
    }
    while (!absolute.empty() && absolute.back() == '/') absolute.pop_back();
    return absolute;
}

// Whether dir holds anything at all: an empty mount point is a player that
// is not mounted.
bool IsEmptyDirectory(const char *dir) {
    std::error_code ec;
    return std::filesystem::is_empty(dir, ec) && !ec;
}

bool IsStandardOutput(const char *file) { return file && std::string_view(file) == kStandardOutput; }

// Whether the mount point holds the player's music folder (each name in
// any case), which --from-files reads.
bool HasMusicFolder(const std::string &mount) {
    const std::optional<std::string> control = FindEntry(mount.empty() ? "/" : mount, "iPod_Control");
    return control && FindEntry(*control, "Music");
}

bool IsDirectory(const char *path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// path as it will be reached: absolute, its links resolved as far as it
// exists, the rest as given.
std::filesystem::path Reached(const std::string &path) {
    std::error_code ec;
    std::filesystem::path reached = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
    return ec ? std::filesystem::path(path).lexically_normal() : reached;
}

// The file at path as a writer reaches it: its folder resolved, its own
// name as it is (a writer follows no link there, it refuses one).
std::filesystem::path FileReached(const std::string &path) {
    const std::filesystem::path given(path);
    return Reached(given.parent_path().empty() ? "." : given.parent_path().string()) / given.filename();
}

bool IsWithin(const std::filesystem::path &inner, const std::filesystem::path &outer) {
    auto o = outer.begin();
    auto i = inner.begin();
    for (; o != outer.end() && !o->empty(); ++o, ++i)
        if (i == inner.end() || *i != *o) return false;
    return true;
}

// What the request refuses once it knows where the player is, before
// anything is read: a copy folder in the player's own tree (a layout could
// write over the player's files), and two outputs that name one file (the
// later would replace the earlier).
std::optional<std::string> CheckOutputs(const Options &options, const Request &request) {
    if (options.copyTo && request.prefix && !request.prefix->empty() && *request.prefix != "/") {
        const std::filesystem::path player = Reached(*request.prefix);
        if (IsWithin(Reached(options.copyTo), player))
            return "--copy-to '" + ForTerminal(options.copyTo) + "' is inside the player's tree '" +
                   ForTerminal(player.string()) + "': the copies would go among the player's own files";
    }
    std::vector<std::pair<std::string, std::filesystem::path>> files;
    if (options.outdir)
        files.push_back({std::string("OUTDIR's ") + (options.format == ITDB_FORMAT_M3U8 ? "tracks.m3u8" : "tracks.m3u"),
                         FileReached(std::string(options.outdir) + "/" +
                                     (options.format == ITDB_FORMAT_M3U8 ? "tracks.m3u8" : "tracks.m3u"))});
    const std::pair<const char *, const char *> named[] = {
        {options.scrobblerLog, "--scrobbler-log"}, {options.tracks, "--tracks"}, {options.itunesXml, "--itunes-xml"}};
    for (const auto &[file, option] : named) {
        if (!file || IsStandardOutput(file)) continue;
        const std::filesystem::path reached = FileReached(file);
        for (const auto &[other, path] : files)
            if (path == reached)
                return std::string(option) + " and " + other + " name one file, '" + ForTerminal(file) +
                       "': one would replace the other";
        files.push_back({option, reached});
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> CheckUsage(const Options &options, bool databaseIsDirectory, Layout *layout) {
    if (options.layout && !options.copyTo) return "--layout names the copies of --copy-to, which is missing";
    if (options.musicOnly && !options.copyTo) return "--music-only chooses the copies of --copy-to, which is missing";
    if (options.covers && !options.copyTo) return "--covers writes beside the copies of --copy-to, which is missing";
    if (options.tagCopies && !options.copyTo) return "--tag-copies tags the copies of --copy-to, which is missing";
    if (options.orphans && options.fromFiles) return "--orphans and --from-files cannot be used together";
    // Standard output carries one output alone, or none can be read.
    const bool logOut = IsStandardOutput(options.scrobblerLog);
    const bool tracksOut = IsStandardOutput(options.tracks);
    const bool xmlOut = IsStandardOutput(options.itunesXml);
    if (logOut && tracksOut) return "--scrobbler-log and --tracks cannot both write to standard output";
    if (xmlOut && (logOut || tracksOut))
        return std::string("--itunes-xml and ") + (logOut ? "--scrobbler-log" : "--tracks") +
               " cannot both write to standard output";
    const bool outputTaken = logOut || tracksOut || xmlOut;
    if (outputTaken && options.list) return "-L cannot list on standard output while it carries a FILE -";
    if (outputTaken && options.trace) return "-t cannot trace on standard output while it carries a FILE -";
    // An empty name would only fail later, after other files were written.
    const std::pair<const char *, const char *> names[] = {
        {options.database, "DATABASE"}, {options.outdir, "OUTDIR"},
        {options.copyTo, "--copy-to"},  {options.scrobblerLog, "--scrobbler-log"},
        {options.tracks, "--tracks"},   {options.itunesXml, "--itunes-xml"},
    };
    for (const auto &[value, name] : names)
        if (value && *value == '\0') return std::string(name) + " is an empty name";
    // Relative paths are worked out from where the player's files are, and
    // the copies are made from them: a prefix, or the mount point.
    const bool knowsPlayer = options.prefix || databaseIsDirectory;
    if (options.relative && !knowsPlayer)
        return "-r needs to know where the player's files are: give -p /ABSOLUTE/PATH or a mount point";
    if (options.copyTo && options.layout) {
        std::string error;
        std::optional<Layout> made = Layout::FromTemplate(options.layout, &error);
        if (!made) return "invalid layout '" + ForTerminal(options.layout) + "': " + error;
        *layout = std::move(*made);
    }
    if (options.copyTo && !knowsPlayer)
        return "--copy-to needs the player's files: give its mount point as DATABASE, or -p MOUNT";
    return std::nullopt;
}

std::optional<Request> CheckRequest(const Options &options, Outcome &outcome) {
    const bool mountPoint = IsDirectory(options.database);
    Request request;
    if (const std::optional<std::string> error = CheckUsage(options, mountPoint, &request.copy.layout)) {
        outcome.UsageError(*error);
        return std::nullopt;
    }
    request.database = options.database;
    // Every exported path names the file on the player from wherever the
    // playlists are: the prefix, or the mount point, made absolute.
    if (options.prefix) request.prefix = AbsoluteWithoutTrailingSlash(options.prefix);
    if (mountPoint && options.fromFiles) {
        // No database is read: the library finds the music below the mount
        // point itself.
        std::string mount = options.database;
        while (mount.size() > 1 && mount.back() == '/') mount.pop_back();
        request.database = mount;
        request.underMount = true;
        if (!request.prefix) request.prefix = AbsoluteWithoutTrailingSlash(mount);
    } else if (mountPoint) {
        const MountedDatabase mounted = FindMountedDatabase(options.database);
        if (!mounted.found) {
            const char *hint = IsEmptyDirectory(options.database) ? "; is the player mounted there?"
                               : HasMusicFolder(mounted.mount)    ? "; --from-files copies the music off by its tags"
                                                                  : "";
            outcome.Fail("no database under '%s' (looked for %s, %s and %s)%s",
                         ForTerminal(mounted.mount.empty() ? options.database : mounted.mount).c_str(),
                         itdb::kCompressedDatabase, itdb::kPlainDatabase, itdb::kPhoneDatabase, hint);
            return std::nullopt;
        }
        request.hasMusic = HasMusicFolder(mounted.mount);
        request.database = mounted.path;
        request.underMount = true;
        if (!request.prefix) request.prefix = AbsoluteWithoutTrailingSlash(mounted.mount);
    }
    // The root, which joins a track's location as "", is "/" to work out
    // relative paths from.
    // (push_back rather than assigning "/": g++ 12 -O2 warns falsely on that
    // assignment, -Wrestrict.)
    if (options.relative && request.prefix->empty()) request.prefix->push_back('/');
    if (const std::optional<std::string> error = CheckOutputs(options, request)) {
        outcome.UsageError(*error);
        return std::nullopt;
    }
    if (options.copyTo) {
        // Every copy's path must fit in PATH_MAX, or it could be neither made
        // nor found again: each component is at most kMostComponentBytes,
        // the extension a few more.
        Layout layout = request.copy.layout;
        layout.SetByKind(!options.musicOnly);
        const std::size_t longest =
            Reached(options.copyTo).string().size() + layout.MostComponents() * (kMostComponentBytes + 1) + 16;
        if (longest >= PATH_MAX) {
            outcome.UsageError("the layout's paths below '" + ForTerminal(options.copyTo) + "' could reach " +
                               std::to_string(longest) + " bytes, past the system's limit of " +
                               std::to_string(PATH_MAX) + ": give a layout of fewer folders");
            return std::nullopt;
        }
        // The files are where the exported paths name them.
        request.copy.folder = options.copyTo;
        request.copy.player = *request.prefix;
        request.copy.level = options.level;
        request.copy.musicOnly = options.musicOnly;
        request.copy.covers = options.covers;
        request.copy.tagCopies = options.tagCopies;
    }
    return request;
}

}  // namespace itdb2m3u
