// The real databases' helper: a developer's clone without them skips the
// tests that need them; ITDB_REQUIRE_REALDB=1 (continuous integration)
// turns their absence into a failure.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/test_support.h"

namespace itdb::test {
namespace {

// Sets or clears the variable for one test and puts back what was there.
class RequireRealDatabases {
public:
    explicit RequireRealDatabases(const char *value) {
        if (const char *old = std::getenv(kName)) old_ = old;
        if (value)
            setenv(kName, value, 1);
        else
            unsetenv(kName);
    }
    ~RequireRealDatabases() {
        if (old_.empty())
            unsetenv(kName);
        else
            setenv(kName, old_.c_str(), 1);
    }

private:
    static constexpr const char *kName = "ITDB_REQUIRE_REALDB";
    std::string old_;
};

TEST(RealDatabases, AnAbsentOneFailsOnlyWhenRequired) {
    {
        const RequireRealDatabases required("1");
        EXPECT_NONFATAL_FAILURE(RealDatabase("absent.itdb"), "absent.itdb is not in ../shared/realdb/");
    }
    for (const char *value : {static_cast<const char *>(nullptr), "0", ""}) {
        const RequireRealDatabases notRequired(value);
        EXPECT_EQ(RealDatabase("absent.itdb"), "");
    }
}

}  // namespace
}  // namespace itdb::test
