// --covers: the art embedded in the copies, as cover.jpg or cover.png (as
// stored) in each album folder of the copy that has any; each written whole
// or not at all, and left alone once there.
#pragma once

#include <string>
#include <vector>

namespace itdb2m3u {

struct CoversOutcome {
    unsigned long written = 0;
    unsigned long failed = 0;  // told on standard error, one line each
};

// copies: the absolute paths of the copies, in track order (empty entries
// are skipped). The folder of each gets the art of the first of its copies
// that holds any, unless a cover.jpg or cover.png stands there already.
CoversOutcome WriteCovers(const std::vector<std::string> &copies);

}  // namespace itdb2m3u
