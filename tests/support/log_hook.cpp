// The strong definition of the library's log hook: it exists in the test
// program only.
#include "common/test_hooks.h"
#include "support/test_support.h"

void itdb::LogMessageHook(int priority, const char *format, std::va_list args) {
    test::RouteLogMessage(priority, format, args);
}
