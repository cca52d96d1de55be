#include "copy_progress.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "options.h"

namespace itdb2m3u {
namespace {

// The terminal line is drawn at most this often, in seconds.
constexpr double kRedrawInterval = 0.1;
// No rate nor time left is guessed from less than this, in seconds.
constexpr double kFirstEstimate = 1.0;

std::string Format(const char *format, double value, const char *unit) {
    char text[32];
    std::snprintf(text, sizeof text, format, value, unit);
    return text;
}

// Rounds to the nearest second before splitting: 59.6 gives "1:00" and 3725 gives "1:02:05".
std::string Duration(double seconds) {
    const auto whole = static_cast<unsigned long long>(seconds + 0.5);
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%llu:%02llu", whole / 60, whole % 60);
    return text;
}

// Read by a signal handler: set before the line is drawn, cleared once it
// is taken off.
volatile sig_atomic_t g_lineOpen = 0;

}  // namespace

bool ProgressLineOpen() { return g_lineOpen != 0; }

std::string Bytes(std::uint64_t n) {
    if (n < 1000) return std::to_string(n) + " B";
    static constexpr const char *kUnits[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(n) / 1000;
    std::size_t unit = 0;
    // The limit is 999.95 rather than 1000 because one decimal would round anything above it to
    // "1000.0". So 999950 bytes print as "1.0 MB", not "1000.0 kB".
    while (value >= 999.95 && unit + 1 < std::size(kUnits)) {
        value /= 1000;
        ++unit;
    }
    return Format("%.1f %s", value, kUnits[unit]);
}

CopyProgress::CopyProgress(Style style, std::FILE *out, std::uint64_t files, std::uint64_t bytes, Clock clock)
    : style_(style), out_(out), files_(files), bytes_(bytes), clock_(std::move(clock)), start_(clock_()) {}

CopyProgress::Style CopyProgress::StyleFor(std::FILE *out, int level) {
    if (level <= 0) return Style::kQuiet;
    return isatty(fileno(out)) ? Style::kTerminal : Style::kLines;
}

CopyProgress::Clock CopyProgress::SteadyClock() {
    return [] { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); };
}

void CopyProgress::StartFile(std::uint64_t size) {
    underWay_ = true;
    bytesDone_ = fileStart_ = fileEnd_;
    fileEnd_ = std::min(bytes_, fileEnd_ + std::min(size, bytes_ - fileEnd_));
}

void CopyProgress::Resize(std::uint64_t size) {
    bytes_ = bytes_ - (fileEnd_ - fileStart_) + size;
    fileEnd_ = fileStart_ + size;
    bytesDone_ = std::min(bytesDone_, fileEnd_);
}

void CopyProgress::Advance(std::uint64_t bytes) {
    bytesDone_ = std::min(fileEnd_, bytesDone_ + std::min(bytes, fileEnd_ - bytesDone_));
    Show(false);
}

void CopyProgress::FileDone(bool copied) {
    underWay_ = false;
    bytesDone_ = fileEnd_;
    ++(copied ? filesCopied_ : filesFailed_);
    Show(filesCopied_ + filesFailed_ == files_);
}

std::string CopyProgress::Line() const {
    // The file under way is named by its place, so that the count never
    // lags the bytes: the files before it are over (copied or not), those
    // after it are left.
    const std::uint64_t over = filesCopied_ + filesFailed_;
    const std::uint64_t current = over < files_ && underWay_ ? over + 1 : over;
    std::string line =
        std::string(kProgram) + ": copying file " + std::to_string(current) + " of " + std::to_string(files_) + ", ";
    if (filesFailed_) line += std::to_string(filesFailed_) + " not copied, ";
    line += Bytes(bytesDone_) + " of " + Bytes(bytes_);
    if (style_ != Style::kTerminal) return line;
    const double elapsed = clock_() - start_;
    if (elapsed >= kFirstEstimate && bytesDone_ > 0) {
        const double rate = static_cast<double>(bytesDone_) / elapsed;
        line += ", " + Bytes(static_cast<std::uint64_t>(rate)) + "/s, ";
        line += Duration(static_cast<double>(bytes_ - std::min(bytes_, bytesDone_)) / rate) + " left";
    }
    return line;
}

void CopyProgress::Show(bool force) {
    if (style_ == Style::kQuiet) return;
    if (style_ == Style::kLines) {
        // The share of the work done, by bytes, or by files when there are
        // no bytes to copy.
        int tenths = bytes_ > 0 ? static_cast<int>(std::min<std::uint64_t>(bytesDone_ * 10 / bytes_, 10))
                                : static_cast<int>(files_ ? (filesCopied_ + filesFailed_) * 10 / files_ : 10);
        // All is done once the last file is, not when its last bytes are.
        if (filesCopied_ + filesFailed_ < files_) tenths = std::min(tenths, 9);
        if (tenths <= tenthsShown_) return;
        tenthsShown_ = tenths;
        std::fprintf(out_, "%s (%d%%)\n", Line().c_str(), tenthsShown_ * 10);
        std::fflush(out_);
        return;
    }
    const double now = clock_();
    if (!force && shown_ >= 0 && now - shown_ < kRedrawInterval) return;
    shown_ = now;
    const std::string line = Line();
    // Spaces cover what a longer line before left on the screen.
    const std::size_t pad = width_ > line.size() ? width_ - line.size() : 0;
    g_lineOpen = 1;
    std::fprintf(out_, "\r%s%*s", line.c_str(), static_cast<int>(pad), "");
    std::fflush(out_);
    width_ = line.size();
}

void CopyProgress::Clear() {
    if (style_ != Style::kTerminal || width_ == 0) return;
    std::fprintf(out_, "\r%*s\r", static_cast<int>(width_), "");
    std::fflush(out_);
    g_lineOpen = 0;
    width_ = 0;
    shown_ = -1;
}

}  // namespace itdb2m3u
