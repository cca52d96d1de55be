#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "gtest/gtest.h"
#include "support/test_support.h"

namespace itdb::test {
namespace {

bool RealDatabasesRequired() {
    const char *v = std::getenv("ITDB_REQUIRE_REALDB");
    return v && std::strcmp(v, "1") == 0;
}

}  // namespace

std::string RealDatabase(const std::string &name) {
    const std::filesystem::path p = std::filesystem::path(ITDB_SOURCE_DIR) / ".." / "shared" / "realdb" / name;
    if (std::filesystem::exists(p)) return p.string();
    // Where the databases must be there (continuous integration), their
    // absence fails the test instead of letting its skip pass unnoticed.
    if (RealDatabasesRequired())
        ADD_FAILURE() << "real database " << name << " is not in ../shared/realdb/, and ITDB_REQUIRE_REALDB=1";
    return std::string();
}

}  // namespace itdb::test
