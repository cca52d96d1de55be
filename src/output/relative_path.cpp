#include "output/relative_path.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "common/log.h"

namespace itdb {
namespace {

using Parts = std::vector<std::string_view, WorkingAllocator<std::string_view>>;

Parts Components(std::string_view normal) {
    Parts components;
    while (!normal.empty()) {
        if (normal.front() == '/') {
            normal.remove_prefix(1);
            continue;
        }
        const std::size_t slash = normal.find('/');
        components.push_back(normal.substr(0, slash));
        normal.remove_prefix(slash == std::string_view::npos ? normal.size() : slash);
    }
    return components;
}

WorkingString RealPath(const WorkingString &path) {
    const std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
    return real ? WorkingString(real.get()) : WorkingString();
}

// path (absolute) as the kernel resolves it: from the left, each component
// that exists taken with its links followed, so that a ".." after a link
// leads to the parent of where the link goes, not back to the link's own
// directory. From the first component that does not exist (a player not
// mounted) the path is text: "." dropped, ".." taking back a component.
WorkingString Resolved(const WorkingString &path) {
    WorkingString resolved;   // free of links up to the first missing component
    std::size_t missing = 0;  // components of text at its end
    for (std::string_view component : Components(path)) {
        if (component == ".") continue;
        if (component == "..") {
            // What the path holds so far has no links: its parent is its
            // text's parent.
            const std::size_t slash = resolved.rfind('/');
            if (slash != WorkingString::npos) resolved.resize(slash);
            if (missing > 0) --missing;
            continue;
        }
        resolved += '/';
        resolved += component;
        if (missing > 0) {
            ++missing;
            continue;
        }
        if (WorkingString real = RealPath(resolved); !real.empty())
            resolved = real == "/" ? WorkingString() : std::move(real);
        else
            missing = 1;
    }
    return resolved.empty() ? "/" : resolved;
}

}  // namespace

WorkingString LexicallyNormal(std::string_view path) {
    Parts kept;
    for (std::string_view component : Components(path)) {
        if (component == ".") continue;
        if (component == "..") {
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(component);
    }
    WorkingString normal;
    for (std::string_view component : kept) {
        normal += '/';
        normal += component;
    }
    return normal.empty() ? "/" : normal;
}

WorkingString RelativeTo(std::string_view from, std::string_view to) {
    const Parts up = Components(from);
    const Parts down = Components(to);
    std::size_t common = 0;
    while (common < up.size() && common < down.size() && up[common] == down[common]) ++common;
    WorkingString relative;
    for (std::size_t i = common; i < up.size(); ++i) relative += "../";
    for (std::size_t i = common; i < down.size(); ++i) {
        relative += down[i];
        relative += '/';
    }
    if (relative.empty()) return ".";
    relative.pop_back();
    return relative;
}

bool RelativePaths::Resolve(const char *outdir, const char *prefix) {
    const std::unique_ptr<char, decltype(&std::free)> real(realpath(outdir, nullptr), &std::free);
    if (!real) {
        const int cause = errno;
        ITDB_LOG("cannot resolve the output directory %s: %s", outdir, std::strerror(cause));
        errno = cause;  // for the save's report
        return false;
    }
    outdir_ = real.get();
    prefix_ = prefix;
    whole_ = Resolved(prefix_);
    head_ = Resolved(prefix_.substr(0, prefix_.rfind('/') + 1));
    return true;
}

WorkingString RelativePaths::To(std::string_view trackPath) const {
    // The text the prefix mode writes is prefix_ + trackPath; the resolved
    // part must end at a component boundary of that text.
    WorkingString absolute;
    if (trackPath.empty() || trackPath.front() == '/' || prefix_.empty() || prefix_.back() == '/') {
        absolute = whole_;
        absolute += '/';
    } else {
        absolute = head_;
        absolute += '/';
        absolute += std::string_view(prefix_).substr(prefix_.rfind('/') + 1);
    }
    absolute += trackPath;
    return FromAbsolute(absolute);
}

WorkingString RelativePaths::FromAbsolute(std::string_view absolute) const {
    WorkingString relative = RelativeTo(outdir_, LexicallyNormal(absolute));
    if (relative.front() == '#') relative.insert(0, "./");
    return relative;
}

}  // namespace itdb
