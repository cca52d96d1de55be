/*
 * Turns the command line into an Options and a ParsedCommandLine that says whether to run, show
 * the help or the version, or report a usage error. The options are read first, each one setting a
 * field as it comes, and the operands are taken from what is left over. Reading ends at the first
 * error or at a request for help or the version, so the fields are complete only when the action
 * is kRun. Each value is judged here by itself; combinations are left to CheckUsage, which needs
 * to know whether DATABASE is a directory. The strings in Options point into argv and must not
 * outlive it.
 */
#include "options.h"

#include <getopt.h>
#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <utility>

#include "itunesdb.h"
#include "terminal_text.h"

namespace itdb2m3u {
namespace {

// The text behind HelpText, kept by hand beside the code it describes. A new option needs its
// lines here as well as an entry in kOptions, a case in ParseOptions and a field in Options. The
// default level 1 repeats the initializer in Options, and exit statuses 0, 1 and 2 are those
// Outcome gives.
constexpr const char *kUsage =
    "Usage: itdb2m3u [-p PREFIX] [-v LEVEL | -q] [-L] [-t] [-k] [-f m3u|m3u8]\n"
    "                [-r] [--no-master] [--database-only] [--orphans | --from-files]\n"
    "                [--syslog] [--copy-to DIR [--layout TEMPLATE] [--music-only]\n"
    "                 [--covers] [--tag-copies]]\n"
    "                [--scrobbler-log FILE] [--tracks FILE] [--itunes-xml FILE]\n"
    "                DATABASE [OUTDIR]\n"
    "Read an iTunesDB file; with OUTDIR, write tracks.m3u and one .m3u file\n"
    "per named playlist into OUTDIR (made if missing), or .m3u8 files with\n"
    "-f m3u8.\n"
    "\n"
    "DATABASE may be the mount point of a player: the database read is then\n"
    "iPod_Control/iTunes/iTunesCDB below it, if that file is not empty, else\n"
    "iPod_Control/iTunes/iTunesDB (names in any case), and PREFIX defaults to\n"
    "the mount point. For example:\n"
    "  itdb2m3u /media/player ~/playlists\n"
    "With -r the files then point into the player from wherever OUTDIR is:\n"
    "  itdb2m3u -f m3u8 -r --no-master /media/player /media/player/Playlists\n"
    "\n"
    "Beside the database, the player's own files are read too: Play Counts\n"
    "(plays, skips, ratings and bookmarks since the last sync, merged into\n"
    "the tracks) and OTGPlaylistInfo, OTGPlaylistInfo_1, ... (the playlists\n"
    "made on the player, listed and exported as On-The-Go 1, On-The-Go 2, ...,\n"
    "numbered after the database's own On-The-Go playlists).\n"
    "\n"
    "The plays and ratings leave the player, with or without OUTDIR:\n"
    "  itdb2m3u --scrobbler-log ~/.scrobbler.log /media/player\n"
    "writes the plays since the last sync as a scrobbler log, which uploaders\n"
    "to scrobbling services read, and\n"
    "  itdb2m3u --tracks ~/tracks.csv /media/player ~/playlists\n"
    "every track with its counts, rating and times as CSV (JSON Lines for a\n"
    "FILE ending in .jsonl), and\n"
    "  itdb2m3u --copy-to ~/Music --itunes-xml ~/Music/iTunes\\ Library.xml \\\n"
    "      /media/player\n"
    "every track and playlist as a library XML that music libraries take\n"
    "plays, skips, ratings and playlists from. FILE - is standard output.\n"
    "\n"
    "  -p, --prefix PREFIX   put PREFIX in front of every track's path (a relative\n"
    "                        one is made absolute, a trailing '/' dropped)\n"
    "  -v, --verbose LEVEL   verbosity of the listing and progress lines (default 1);\n"
    "                        from 2 on, the library's own messages too\n"
    "  -q, --quiet           the same as -v 0: only failures are told\n"
    "  -L, --list            print a listing of the database on standard output\n"
    "  -t, --trace           print a trace of the parse on standard output\n"
    "  -k, --keep-going      list and export what was read of a database that\n"
    "                        could not be read in full (damaged, or too large\n"
    "                        for the memory)\n"
    "  -f, --format FORMAT   m3u (the default; in any case): comment lines for\n"
    "                        each track; m3u8: NAME.m3u8 files with #EXTM3U,\n"
    "                        #PLAYLIST and #EXTINF lines, which most players\n"
    "                        show: the one for players and media servers\n"
    "  -r, --relative        write each track's path relative to OUTDIR\n"
    "                        (needs -p PREFIX or a mount point as DATABASE)\n"
    "      --no-master       write no file for the master playlist (the one\n"
    "                        that lists every track, as tracks.m3u does)\n"
    "      --database-only   read the database alone, not the player's own\n"
    "                        files beside it\n"
    "      --orphans         also read the music files the database does not\n"
    "                        name, as tracks made from their own tags, listed\n"
    "                        in the playlist \"Not in the database\"\n"
    "      --from-files      read the music files alone, by their own tags, not\n"
    "                        the database (missing, empty or damaged): every\n"
    "                        file under iPod_Control/Music is a track\n"
    "      --syslog          send the library's messages to the system log too\n"
    "      --copy-to DIR     copy every track's file off the player into DIR, as\n"
    "                        ARTIST/ALBUM/[D-]NN TITLE.EXT (names safe on any\n"
    "                        disk); a second run copies only what is missing or\n"
    "                        changed. With OUTDIR the files point at the copies\n"
    "                        (relative to OUTDIR with -r). Needs the player's\n"
    "                        files: DATABASE a mount point, or -p MOUNT\n"
    "      --music-only      copy the music files alone (by default every\n"
    "                        track's file is copied: music as the layout says,\n"
    "                        podcasts, audiobooks and videos under Podcasts/,\n"
    "                        Audiobooks/ and Videos/)\n"
    "      --covers          write the art embedded in the copies as cover.jpg\n"
    "                        (or cover.png) in each album folder; one there\n"
    "                        already is left alone\n"
    "      --tag-copies      write each track's plays and rating into its\n"
    "                        copy's tags (ID3v2, MP4, Vorbis comments); every\n"
    "                        copy is then made anew\n"
    "      --layout TEMPLATE the copies' names from the fields %artist,\n"
    "                        %albumartist, %album, %title, %track, %disc, %year\n"
    "                        and %genre; '/' separates folders, %% is a '%'\n"
    "      --scrobbler-log FILE\n"
    "                        write the plays since the last sync to FILE as\n"
    "                        a scrobbler log (.scrobbler.log)\n"
    "      --tracks FILE     write every track to FILE as a table: JSON Lines\n"
    "                        when FILE ends in .jsonl, else CSV; paths as in\n"
    "                        the playlists (-p, -r: relative to FILE's directory)\n"
    "      --itunes-xml FILE write every track and playlist to FILE as a library\n"
    "                        XML (iTunes Library.xml): locations as file URLs of\n"
    "                        the copies or the player's files, dates in UTC from\n"
    "                        the player's clock in the machine's zone (TZ)\n"
    "  -h, --help            show this help and exit\n"
    "      --version         show the version and exit\n"
    "\n"
    "The listing, the trace and the progress lines go to standard output;\n"
    "failures, one line each, and what was read besides go to standard error.\n"
    "Ctrl-C (or SIGTERM, SIGHUP) stops the program: every file is then either\n"
    "as it was or complete, and exit status is 128 + the signal's number.\n"
    "\n"
    "Exit status:\n"
    "  0  success\n"
    "  1  the database cannot be read (with -k too, after the partial\n"
    "     output) or a player's file beside it for a cause of the machine,\n"
    "     the listing, the export or closing it failed, a track was not\n"
    "     copied, or writing to standard output failed\n"
    "  2  a usage error\n"
    "  129  stopped by SIGHUP\n"
    "  130  stopped by SIGINT (Ctrl-C)\n"
    "  141  stopped by SIGPIPE (the reader of standard output went away)\n"
    "  143  stopped by SIGTERM\n";

// "m3u" or "m3u8" in any case, as the library's format values.
bool ParseFormat(const char *text, int *format) {
    // The whole word has to match, so "M3U8" is not taken for "m3u" and the order of the two tests
    // does not matter. On any other word format keeps the value it had.
    if (strcasecmp(text, "m3u") == 0)
        *format = ITDB_FORMAT_M3U;
    else if (strcasecmp(text, "m3u8") == 0)
        *format = ITDB_FORMAT_M3U8;
    else
        return false;
    return true;
}

// The long option of options whose value is val, for the messages about
// it; null when none is.
const char *LongName(const option *options, int val) {
    // The entry with the null name ends the walk before its val is looked at, so a val of 0, which
    // getopt_long leaves in optopt for a long option it does not know, finds no name. A letter
    // finds its long form too: 'p' gives "prefix".
    for (; options->name; ++options)
        if (options->val == val) return options->name;
    return nullptr;
}

// A usage error found while the command line is read.
ParsedCommandLine UsageError(std::string line) { return {ParsedCommandLine::kUsageError, std::move(line)}; }

// optopt as the character it names.
std::string Letter(int option) { return std::string(1, static_cast<char>(option)); }

// The tests run from left to right and stop at the end of a short word, so "" and "-" are not read
// past their terminator. The third character is required because "--" alone ends the options and
// is not one itself.
bool IsLongOption(const char *word) { return word[0] == '-' && word[1] == '-' && word[2]; }

// Takes a whole decimal number that fits an int, negative ones included, and leaves level as it
// was when it returns false. "2" gives 2, while "2x", "" and "99999999999" are refused.
bool ParseLevel(const char *text, int *level) {
    char *end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an error left by an
    // earlier call would make a good number look out of range.
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    // end == text means no digits were read, as with "" or "abc"; a character left at end means
    // something follows the number, as with "2x". The int limits matter where long is wider than
    // int: there 99999999999 converts without ERANGE and the cast below would change it.
    if (errno != 0 || end == text || *end != '\0' || value < INT_MIN || value > INT_MAX) return false;
    *level = static_cast<int>(value);
    return true;
}

}  // namespace

// Leaves options partly filled when it returns anything but kRun; database and outdir are set only
// at the very end. getopt_long keeps its place in the global optind, so this is meant to be called
// once per process, before anything else moves that index.
ParsedCommandLine ParseOptions(int argc, char **argv, Options *options) {
    enum {
        // The options without a letter start above every unsigned char value, so none of them can
        // be mistaken for a letter, or for the ':' and '?' that getopt_long returns for errors.
        kVersionOption = 256,
        kNoMasterOption,
        kDatabaseOnlyOption,
        kCopyToOption,
        kLayoutOption,
        kScrobblerLogOption,
        kTracksOption,
        kItunesXmlOption,
        kSyslogOption,
        kOrphansOption,
        kFromFilesOption,
        kMusicOnlyOption,
        kCoversOption,
        kTagCopiesOption
    };
    // With a null flag in each entry getopt_long returns the val, which the switch below tells
    // apart; a val without a case there would end in the default branch as a usage error.
    // getopt_long also accepts an unambiguous beginning, such as --cop for --copy-to, so a new
    // name can make a shortening ambiguous that worked before. The entry of zeros ends the table
    // for getopt_long and for LongName.
    static const option kOptions[] = {
        {"prefix", required_argument, nullptr, 'p'},
        {"verbose", required_argument, nullptr, 'v'},
        {"quiet", no_argument, nullptr, 'q'},
        {"list", no_argument, nullptr, 'L'},
        {"trace", no_argument, nullptr, 't'},
        {"keep-going", no_argument, nullptr, 'k'},
        {"format", required_argument, nullptr, 'f'},
        {"relative", no_argument, nullptr, 'r'},
        {"no-master", no_argument, nullptr, kNoMasterOption},
        {"database-only", no_argument, nullptr, kDatabaseOnlyOption},
        {"syslog", no_argument, nullptr, kSyslogOption},
        {"orphans", no_argument, nullptr, kOrphansOption},
        {"from-files", no_argument, nullptr, kFromFilesOption},
        {"music-only", no_argument, nullptr, kMusicOnlyOption},
        {"covers", no_argument, nullptr, kCoversOption},
        {"tag-copies", no_argument, nullptr, kTagCopiesOption},
        {"copy-to", required_argument, nullptr, kCopyToOption},
        {"layout", required_argument, nullptr, kLayoutOption},
        {"scrobbler-log", required_argument, nullptr, kScrobblerLogOption},
        {"tracks", required_argument, nullptr, kTracksOption},
        {"itunes-xml", required_argument, nullptr, kItunesXmlOption},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, kVersionOption},
        {nullptr, 0, nullptr, 0},
    };

    int opt;
    opterr = 0;  // our own messages, prefixed with the program's name
    // The leading ':' makes a missing value come back as ':' instead of '?', which the error
    // branch relies on to tell the two apart. A letter with a value has a ':' after it, and this
    // string must agree with kOptions on which options take one.
    while ((opt = getopt_long(argc, argv, ":p:v:qLtkf:rh", kOptions, nullptr)) != -1) {
        switch (opt) {
            case 'p': options->prefix = optarg; break;
            case 'v':
                if (!ParseLevel(optarg, &options->level))
                    return UsageError("invalid verbosity level '" + ForTerminal(optarg) + "'");
                break;
            // -q and -v write the same field, so the later one wins: "-q -v 2" gives level 2, "-v
            // 2 -q" gives 0.
            case 'q': options->level = 0; break;
            case 'L': options->list = true; break;
            case 't': options->trace = true; break;
            case 'k': options->keepGoing = true; break;
            case 'f':
                if (!ParseFormat(optarg, &options->format))
                    return UsageError("invalid format '" + ForTerminal(optarg) + "' (m3u or m3u8)");
                break;
            // Only noted here: whether the player's place is known, from -p or a mount point, can
            // be told only once DATABASE has been read.
            case 'r': options->relative = true; break;
            case kNoMasterOption: options->noMaster = true; break;
            case kDatabaseOnlyOption: options->databaseOnly = true; break;
            case kSyslogOption: options->syslog = true; break;
            // Both this and --from-files may be set when the loop ends; CheckUsage refuses the
            // pair.
            case kOrphansOption: options->orphans = true; break;
            case kFromFilesOption: options->fromFiles = true; break;
            case kMusicOnlyOption: options->musicOnly = true; break;
            case kCoversOption: options->covers = true; break;
            case kTagCopiesOption: options->tagCopies = true; break;
            case kCopyToOption: options->copyTo = optarg; break;
            // Kept as text; CheckUsage parses the template, and only when --copy-to is given too.
            case kLayoutOption: options->layout = optarg; break;
            case kScrobblerLogOption: options->scrobblerLog = optarg; break;
            case kTracksOption: options->tracks = optarg; break;
            case kItunesXmlOption: options->itunesXml = optarg; break;
            // Returns at once, so help needs no DATABASE and a mistake later on the line goes
            // unreported, while one before it is still reported.
            case 'h': return {ParsedCommandLine::kHelp, {}};
            case kVersionOption: return {ParsedCommandLine::kVersion, {}};
            case ':':
            default: {
                // optopt holds the value of the option in error: a long
                // option is named, as getopt_long names it, for its value
                // may be no character at all. A missing value ends its
                // word, so the word getopt_long stopped at is that option.
                const char *word = argv[optind - 1];
                // Found for a letter as well when it has a long form, so a name alone does not
                // show which form was typed.
                const char *name = LongName(kOptions, optopt);
                // The word decides how the option is named: "--prefix" without a value is told as
                // '--prefix', while "-p", or "-qp" in one word, falls through to the letter's
                // message below.
                if (opt == ':' && name && IsLongOption(word))
                    return UsageError(std::string("option '--") + name + "' requires an argument");
                if (opt == ':')
                    return UsageError(std::string("option requires an argument -- '") + Letter(optopt) + "'");
                // Only a long option refuses a value: every letter in
                // error is one the program does not know.
                if (optopt && name) return UsageError(std::string("option '--") + name + "' doesn't allow an argument");
                // A letter that kOptions does not hold, such as 'x' in "-x" or "-qx"; the message
                // names the letter and not the whole word.
                if (optopt) return UsageError(std::string("invalid option -- '") + Letter(optopt) + "'");
                // optopt is 0 here, so there is neither a letter nor an entry to name and the word
                // is shown as typed. A shortening that fits several options, such as --tra for
                // --trace and --tracks, ends here too.
                return UsageError("unrecognized option '" + ForTerminal(word) + "'");
            }
        }
    }
    // Once getopt_long returns -1, the words from optind on are the operands. GNU getopt_long
    // moves them behind the options as it goes, so options may also follow DATABASE, unless
    // POSIXLY_CORRECT is set.
    const int operands = argc - optind;
    if (operands < 1) {
        // A FILE forgotten: its option took the mount point that followed.
        const std::pair<const char *, const char *> files[] = {{options->scrobblerLog, "--scrobbler-log"},
                                                               {options->tracks, "--tracks"},
                                                               {options->itunesXml, "--itunes-xml"}};
        // With "--tracks /media/player" the directory has become the FILE and no operand is left,
        // so the message names --tracks and what it took. Only a FILE that is an existing
        // directory counts as this mistake, and the first one in the order of the list is told.
        for (const auto &[file, option] : files) {
            struct stat st;
            if (file && stat(file, &st) == 0 && S_ISDIR(st.st_mode))
                return UsageError(std::string("missing DATABASE (") + option + " took '" + ForTerminal(file) +
                                  "' as its FILE)");
        }
        return UsageError("missing DATABASE");
    }
    if (operands > 2) return UsageError("too many operands");
    // An empty operand is accepted here and refused by CheckUsage, which names it.
    options->database = argv[optind];
    options->outdir = operands == 2 ? argv[optind + 1] : nullptr;
    // The default action is kRun, with an empty error.
    return {};
}

const char *HelpText() { return kUsage; }

}  // namespace itdb2m3u
