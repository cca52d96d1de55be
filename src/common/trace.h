// The debug trace: printed on standard output only while the host keeps
// g_fDebug non-zero. The flag is read afresh at every line.
#pragma once

#include <cstdio>

#include "itunesdb.h"

namespace itdb {

inline bool Tracing() { return g_fDebug != 0; }

}  // namespace itdb

#define ITDB_TRACE(...)                                  \
    do {                                                 \
        if (::itdb::Tracing()) std::printf(__VA_ARGS__); \
    } while (0)
