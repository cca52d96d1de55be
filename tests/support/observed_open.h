// Everything one open of a database leaves, for tests that compare two
// reads of the same database (a window with the whole file, a compressed or
// byte-swapped copy with its plain little-endian form).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "itunesdb.h"
#include "reader/reader.h"
#include "support/test_support.h"

namespace itdb::test {

std::string HexOf(const void *p, std::size_t n);
// A message with its source line replaced by N.
std::string WithoutLine(const std::string &message);
std::vector<std::uint8_t> Bytes(const std::string &text);
void Write(const std::string &path, const std::vector<std::uint8_t> &bytes);

// The result, log, trace, and the records (their header bytes and the
// listing at the highest verbosity), and what an export wrote when asked.
struct Outcome {
    int result = 0;
    std::vector<std::string> log;
    std::string trace;
    std::string records;
    std::string listing;
    Tree exported;
    std::size_t tracks = 0;
};

bool operator==(const Outcome &a, const Outcome &b);
std::ostream &operator<<(std::ostream &out, const Outcome &o);

// Runs open (a function of a zeroed handle) with the trace on, then lists
// and, if asked, exports what it read.
Outcome Observe(const std::function<int(ItdbDatabase &)> &open, bool withExport = false);
// The reference: the whole file in memory, guarded at its end.
Outcome InMemory(const std::vector<std::uint8_t> &bytes);
// OpeniTunesDB of path, its reads tuned by knobs.
Outcome FromFile(const std::string &path, const ReadKnobs &knobs, bool withExport = false);
ReadKnobs WithFill(std::size_t fill);

struct Database {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

// Texts longer than the store reads and longer than small windows, every
// chunk kind, a last chunk whose step runs past the end, the sample and
// the real databases there are.
std::vector<Database> Fixtures();

}  // namespace itdb::test
