// The strong definitions of the file-system helpers' weak hooks: they exist
// in the test program only.
#include "support/file_system_hooks.h"

#include "common/test_hooks.h"

namespace itdb {
namespace {

bool g_namedOnly = false;
unsigned long g_listings = 0;

}  // namespace

bool NamedTemporariesOnly() { return g_namedOnly; }

void DirectoryListed() { ++g_listings; }

namespace test {

void UseNamedTemporariesOnly(bool only) { g_namedOnly = only; }

unsigned long DirectoryListings() { return g_listings; }

}  // namespace test
}  // namespace itdb
