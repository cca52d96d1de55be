// Error messages for the system log. Every message names this library's
// source ("itunesdb") and the line it comes from.
#pragma once

#include <cstdarg>

namespace itdb {

inline constexpr const char *kLogSource = "itunesdb";

// Sends one message to the log at LOG_ERR (to the test hook instead, in a
// test program that defines it: common/test_hooks.h).
void LogError(const char *format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace itdb

// "%s(%d): <message>"
#define ITDB_LOG(fmt, ...) ::itdb::LogError("%s(%d): " fmt, ::itdb::kLogSource, __LINE__ __VA_OPT__(, ) __VA_ARGS__)
// "%s: %s(%d) - <message>", naming the function a host called (an exported
// entry point, which may not be the C++ function that logs).
#define ITDB_LOG_IN(function, fmt, ...) \
    ::itdb::LogError("%s: %s(%d) - " fmt, ::itdb::kLogSource, function, __LINE__ __VA_OPT__(, ) __VA_ARGS__)
