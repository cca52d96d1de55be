/*
 * Keeps a pointer to the latest TunedReads' knobs, which must outlive it; TuneRead copies from
 * there.
 */
#include "support/read_knobs.h"

#include "common/test_hooks.h"

namespace itdb {
namespace {

const ReadKnobs *g_knobs = nullptr;

}  // namespace

void TuneRead(ReadKnobs &knobs) {
    if (g_knobs) knobs = *g_knobs;
}

TunedReads::TunedReads(const ReadKnobs &knobs) : previous_(g_knobs) { g_knobs = &knobs; }

TunedReads::~TunedReads() { g_knobs = previous_; }

}  // namespace itdb
