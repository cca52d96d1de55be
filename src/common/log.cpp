/*
 * Hands one printf-style message to the test hook or to syslog, never both.
 */
#include "common/log.h"

#include <syslog.h>

#include "common/test_hooks.h"

namespace itdb {

void LogError(const char *format, ...) {
    std::va_list args;
    va_start(args, format);
    // An undefined weak function has a null address, so this picks syslog.
    if (LogMessageHook)
        LogMessageHook(LOG_ERR, format, args);
    else
        vsyslog(LOG_ERR, format, args);
    va_end(args);
}

}  // namespace itdb
