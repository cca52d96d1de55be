#include "common/log.h"

#include <syslog.h>

namespace itdb {
namespace {

void SyslogSink(int priority, const char *format, std::va_list args) { vsyslog(priority, format, args); }

LogSink g_sink = SyslogSink;

}  // namespace

void LogError(const char *format, ...) {
    std::va_list args;
    va_start(args, format);
    g_sink(LOG_ERR, format, args);
    va_end(args);
}

void SetLogSink(LogSink sink) { g_sink = sink ? sink : SyslogSink; }

}  // namespace itdb
