#include "output/file_names.h"

#include <cstring>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "file_system/case_fold.h"
#include "records/records.h"

namespace itdb {
namespace {

struct TextHash {
    std::size_t operator()(const WorkingString &text) const {
        return std::hash<std::string_view>()(std::string_view(text.data(), text.size()));
    }
};

template <typename Value>
using TextMap = std::unordered_map<WorkingString, Value, TextHash, std::equal_to<WorkingString>,
                                   WorkingAllocator<std::pair<const WorkingString, Value>>>;
using TextSet =
    std::unordered_set<WorkingString, TextHash, std::equal_to<WorkingString>, WorkingAllocator<WorkingString>>;

// A name as a case-insensitive disk compares it.
WorkingString Folded(const WorkingString &name) {
    WorkingString folded;
    folded.reserve(name.size());
    AppendCaseFolded(std::string_view(name.data(), name.size()), folded);
    return folded;
}

WorkingString Decimal(std::uint64_t n) {
    char digits[24];
    char *end = digits + sizeof digits;
    char *at = end;
    do {
        *--at = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n);
    return WorkingString(at, static_cast<std::size_t>(end - at));
}

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The file names taken so far, folded, and for each BASE the next "~N" worth
// trying: a name once taken stays taken, so the search never goes back.
class TakenNames {
public:
    explicit TakenNames(std::string_view extension) : extension_(extension) {}

    void Take(const WorkingString &fileName) { taken_.insert(Folded(fileName)); }

    WorkingString Claim(const WorkingString &base) {
        const WorkingString foldedBase = Folded(base);
        auto [next, fresh] = nextSuffix_.try_emplace(foldedBase, 1u);
        for (;; ++next->second) {
            WorkingString folded = foldedBase;
            AppendSuffix(folded, next->second);
            folded += extension_;
            if (taken_.insert(folded).second) break;
        }
        WorkingString name = base;
        AppendSuffix(name, next->second);
        name += extension_;
        ++next->second;
        return name;
    }

private:
    // "~N" from the second file of a BASE on.
    static void AppendSuffix(WorkingString &name, std::uint64_t n) {
        if (n < 2) return;
        name += '~';
        name += Decimal(n);
    }

    std::string_view extension_;
    TextSet taken_;
    TextMap<std::uint64_t> nextSuffix_;
};

// Names the other systems keep for devices, in any case, whatever follows
// a dot: CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1-9 and LPT1-9, and
// COM and LPT with a superscript 1, 2 or 3.
bool IsReservedDeviceName(std::string_view name) {
    std::string_view base = name.substr(0, name.find('.'));
    char lower[8] = {};
    if (base.size() > 7) return false;
    for (std::size_t i = 0; i < base.size(); ++i) {
        const char c = base[i];
        lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    const std::string_view b(lower, base.size());
    for (std::string_view device : {"con", "prn", "aux", "nul", "conin$", "conout$"})
        if (b == device) return true;
    if (b.size() < 4 || (!b.starts_with("com") && !b.starts_with("lpt"))) return false;
    const std::string_view digit = b.substr(3);
    return (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') || digit == "\xC2\xB9" || digit == "\xC2\xB2" ||
           digit == "\xC2\xB3";
}

}  // namespace

WorkingString FileBase(std::string_view name) {
    std::size_t size = name.size();
    if (size > kMostBaseBytes) {
        size = kMostBaseBytes;
        // A character is at most four bytes: never more than three to drop.
        for (int dropped = 0; dropped < 3 && size > 0 && IsContinuationByte(name[size]); ++dropped) --size;
    }
    WorkingString base(name.substr(0, size));
    // As the copies' names: what FAT, exFAT and NTFS refuse, and control
    // characters (which would reach a terminal from a listing), as '_'.
    for (char &c : base) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == ' ' || c == '/' || byte < 0x20 || byte == 0x7F || std::strchr("\\:*?\"<>|", c)) c = '_';
    }
    // Trailing dots go, as those systems drop them.
    while (!base.empty() && base.back() == '.') base.pop_back();
    if (base.empty()) base = "_";
    if (IsReservedDeviceName(std::string_view(base.data(), base.size()))) {
        const std::size_t dot = base.find('.');
        base.insert(dot == WorkingString::npos ? base.size() : dot, 1, '_');
    }
    return base;
}

FilePlan PlanFiles(const ItdbDatabase &db, const ListStarts *lists, std::string_view extension, bool skipMaster) {
    FilePlan plan;
    TakenNames taken(extension);
    plan.tracksFile = "tracks";
    plan.tracksFile += extension;
    taken.Take(plan.tracksFile);
    // (name, k) of every playlist that got a file, keyed as name NUL k.
    TextMap<std::uint32_t> fileOf;
    // Playlists of each exact name so far in the current list.
    TextMap<std::uint64_t> countInList;
    std::size_t nextList = 0;
    for (const ItdbPlaylist *playlist = db.pFirstPlaylist; playlist; playlist = playlist->pNext) {
        if (lists && nextList < lists->Count() && lists->At(nextList) == playlist) {
            ++nextList;
            countInList.clear();
        }
        if (!HasText(playlist->strings.szTitle)) continue;
        if (skipMaster && playlist->header.is_master != 0) continue;
        const WorkingString name(playlist->strings.szTitle);
        const std::uint64_t k = ++countInList[name];
        WorkingString key = name;
        key += '\0';
        key += Decimal(k);
        auto [it, fresh] = fileOf.try_emplace(std::move(key), 0u);
        if (fresh) {
            it->second = static_cast<std::uint32_t>(plan.files.size());
            plan.files.push_back(taken.Claim(FileBase(name)));
        }
        plan.playlists.push_back({playlist, it->second, false});
    }
    // The last playlist of each file writes it, with its final content.
    std::vector<bool, WorkingAllocator<bool>> written(plan.files.size(), false);
    for (auto p = plan.playlists.rbegin(); p != plan.playlists.rend(); ++p) {
        if (written[p->file]) continue;
        written[p->file] = true;
        p->writes = true;
    }
    return plan;
}

}  // namespace itdb
