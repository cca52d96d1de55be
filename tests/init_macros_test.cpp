// The _INIT macros give each options and report struct with its size set
// and every other member zero: what the calls take as the defaults.
#include <gtest/gtest.h>

#include <string>

#include "itunesdb.h"
#include "support/test_support.h"

namespace itdb::test {
namespace {

// Checks the initial values the macros give, then passes each options struct to a real call with a
// report attached through its pointer. One database runs through the whole test: the open fills
// it, the save and the export read from it, and the close at the end releases it. The open is
// therefore a fatal assertion, since the later steps need its result.
TEST(InitMacros, GiveTheSizeAndTheDefaults) {
    ItdbOpenReport openReport = ITDB_OPEN_REPORT_INIT;
    ItdbOpenOptions openOptions = ITDB_OPEN_OPTIONS_INIT;
    EXPECT_EQ(openOptions.size, sizeof openOptions);
    EXPECT_EQ(openOptions.database_only, 0);
    EXPECT_EQ(openOptions.source, 0);
    EXPECT_EQ(openReport.size, sizeof openReport);
    // A value other than the expected one, so the check after the open passes only if the call
    // wrote the cause itself.
    openReport.cause.code = -1;
    openOptions.report = &openReport;
    ItdbDatabase db{};
    ASSERT_EQ(OpeniTunesDBEx(ITDB_SAMPLE_DATABASE, &db, &openOptions), 0);
    EXPECT_EQ(openReport.cause.code, ITDB_E_NONE);

    TempDir tmp;
    const Globals quiet(0, 0);
    ItdbSaveReport saveReport = ITDB_SAVE_REPORT_INIT;
    ItdbSaveOptions saveOptions = ITDB_SAVE_OPTIONS_INIT;
    EXPECT_EQ(saveOptions.size, sizeof saveOptions);
    EXPECT_EQ(saveOptions.reserved, 0);
    EXPECT_EQ(saveOptions.track_paths, nullptr);
    saveOptions.report = &saveReport;
    EXPECT_EQ(SaveiTunesDBEx(&db, tmp.File("out").c_str(), nullptr, &saveOptions), 0);
    // The size set by the macro must still stand after the call has filled the report.
    EXPECT_EQ(saveReport.size, sizeof saveReport);
    // The count starts at zero from the macro, so a positive value can only come from the save.
    EXPECT_GT(saveReport.files_written, 0u);

    ItdbExportReport exportReport = ITDB_EXPORT_REPORT_INIT;
    ItdbExportOptions exportOptions = ITDB_EXPORT_OPTIONS_INIT;
    EXPECT_EQ(exportOptions.size, sizeof exportOptions);
    EXPECT_EQ(exportOptions.kind, ITDB_EXPORT_SCROBBLER_LOG);
    EXPECT_EQ(exportOptions.fd, 0);
    exportOptions.report = &exportReport;
    EXPECT_EQ(ExportiTunesDB(&db, tmp.File("log").c_str(), nullptr, &exportOptions), 0);
    EXPECT_EQ(exportReport.size, sizeof exportReport);
    EXPECT_EQ(exportReport.cause.code, ITDB_E_NONE);
    EXPECT_EQ(CloseiTunesDB(&db), 0);
}

}  // namespace
}  // namespace itdb::test
