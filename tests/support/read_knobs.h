// The knobs of the reads made while a TunedReads lives: the library's
// TuneRead test hook, defined here for the test programs.
#pragma once

#include "reader/reader.h"

namespace itdb {

class TunedReads {
public:
    explicit TunedReads(const ReadKnobs &knobs);
    ~TunedReads();
    TunedReads(const TunedReads &) = delete;
    TunedReads &operator=(const TunedReads &) = delete;

private:
    const ReadKnobs *previous_;
};

}  // namespace itdb
