#include "output/relative_path.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "common/log.h"

namespace itdb {
namespace {

std::vector<std::string_view> Components(std::string_view normal) {
    std::vector<std::string_view> components;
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

std::string RealPath(const std::string &path) {
    const std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

// path without symbolic links. When it does not exist (a player not
// mounted), its normal form is resolved as far as it exists and the rest
// kept as text.
std::string Resolved(const std::string &path) {
    if (std::string real = RealPath(path); !real.empty()) return real;
    const std::string normal = LexicallyNormal(path);
    for (std::size_t end = normal.rfind('/'); end != std::string::npos && end > 0; end = normal.rfind('/', end - 1)) {
        const std::string real = RealPath(normal.substr(0, end));
        if (!real.empty()) return LexicallyNormal(real + normal.substr(end));
    }
    return normal;
}

}  // namespace

std::string LexicallyNormal(std::string_view path) {
    std::vector<std::string_view> kept;
    for (std::string_view component : Components(path)) {
        if (component == ".") continue;
        if (component == "..") {
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(component);
    }
    std::string normal;
    for (std::string_view component : kept) {
        normal += '/';
        normal += component;
    }
    return normal.empty() ? "/" : normal;
}

std::string RelativeTo(std::string_view from, std::string_view to) {
    const std::vector<std::string_view> up = Components(from);
    const std::vector<std::string_view> down = Components(to);
    std::size_t common = 0;
    while (common < up.size() && common < down.size() && up[common] == down[common]) ++common;
    std::string relative;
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
        ITDB_LOG("cannot resolve the output directory %s: %s", outdir, std::strerror(errno));
        return false;
    }
    outdir_ = real.get();
    prefix_ = prefix;
    whole_ = Resolved(prefix_);
    head_ = Resolved(prefix_.substr(0, prefix_.rfind('/') + 1));
    return true;
}

std::string RelativePaths::To(std::string_view trackPath) const {
    // The text the prefix mode writes is prefix_ + trackPath; the resolved
    // part must end at a component boundary of that text.
    std::string absolute;
    if (trackPath.empty() || trackPath.front() == '/' || prefix_.empty() || prefix_.back() == '/') {
        absolute = whole_;
        absolute += '/';
    } else {
        absolute = head_;
        absolute += '/';
        absolute += std::string_view(prefix_).substr(prefix_.rfind('/') + 1);
    }
    absolute += trackPath;
    std::string relative = RelativeTo(outdir_, LexicallyNormal(absolute));
    if (relative.front() == '#') relative.insert(0, "./");
    return relative;
}

}  // namespace itdb
