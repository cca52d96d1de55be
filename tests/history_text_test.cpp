// The history's pieces of text: the player's clock at known dates, and each
// special character through CSV quoting, JSON escaping and the log's
// fields, read back by the strict readers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/history_text.h"
#include "support/strict_readers.h"

namespace itdb::test {
namespace {

// The count is signed because times before 1970 come out negative, and 64 bits wide because the
// last case, 2'212'122'495, does not fit a signed 32-bit integer.
struct ClockCase {
    std::uint32_t playerTime;
    std::int64_t count;
    const char *wallClock;
};

TEST(HistoryClock, KnownDates) {
    // Adding 59 days to 1 January gives 29 February, as 31 + 28 = 59.
    const std::vector<ClockCase> cases = {
        {0, -2'082'844'800, "1904-01-01T00:00:00"},                           // the player's epoch
        {86'400u * 59, -2'082'844'800 + 86'400 * 59, "1904-02-29T00:00:00"},  // 1904 is a leap year
        {2'082'844'800u, 0, "1970-01-01T00:00:00"},
        {2'082'844'799u, -1, "1969-12-31T23:59:59"},
        {2'082'844'800u + 951'827'696u, 951'827'696, "2000-02-29T12:34:56"},  // a leap day of a 400th year
        {2'082'844'800u + 1'709'251'199u, 1'709'251'199, "2024-02-29T23:59:59"},
        {2'082'844'800u + 1'709'251'200u, 1'709'251'200, "2024-03-01T00:00:00"},
        {0xFFFF'FFFFu, 4'294'967'295 - 2'082'844'800, "2040-02-06T06:28:15"},  // the clock's last second
    };
    for (const ClockCase &c : cases) {
        SCOPED_TRACE(c.wallClock);
        EXPECT_EQ(WallClockCount(c.playerTime), c.count);
        // The spare zeroed byte ends the string for EXPECT_STREQ, whether or not PutWallClock
        // writes a terminator.
        char out[kWallClockSize + 1] = {};
        EXPECT_EQ(PutWallClock(out, c.playerTime), out + kWallClockSize);
        EXPECT_STREQ(out, c.wallClock);
    }
}

// Each text alone and between other bytes.
const std::vector<std::string> kSpecialTexts = {
    "",
    "plain",
    ",",
    "\"",
    "\r",
    "\n",
    "\r\n",
    "\t",
    "\\",
    "/",
    "a,b",
    "say \"hi\"",
    "\"\"",
    "line\nbreak",
    "\x01",
    "\x1F",
    "x\x7Fy",
    "\b\f",
    "caf\xC3\xA9 \xE5\xA4\x9C \xF0\x9F\x8E\xB5",
};

// PutCsvField gets a bare pointer and no size, so the buffer must hold the worst case first. The
// end pointer it returns then gives the real length to cut to.
std::string Csv(std::string_view text) {
    std::string out(CsvFieldRoom(text.size()), '\0');
    out.resize(static_cast<std::size_t>(PutCsvField(out.data(), text) - out.data()));
    return out;
}

std::string Json(std::string_view text) {
    std::string out(JsonStringRoom(text.size()), '\0');
    out.resize(static_cast<std::size_t>(PutJsonString(out.data(), text) - out.data()));
    return out;
}

TEST(HistoryFields, CsvQuotingReadsBackAsTheText) {
    for (const std::string &text : kSpecialTexts) {
        SCOPED_TRACE(testing::PrintToString(text));
        const std::string field = Csv(text);
        // Quoted exactly when it must be.
        const bool special = text.find_first_of(",\"\r\n") != std::string::npos;
        EXPECT_EQ(field.starts_with('"'), special) << field;
        // The second column shows where the field ended: one that closed early or ran on would
        // spoil the "x" or the column count.
        const CsvResult r = ReadCsv(field + ",x\n");
        ASSERT_EQ(r.error, "") << field;
        ASSERT_EQ(r.records.size(), 1u);
        EXPECT_EQ(r.records[0], (std::vector<std::string>{text, "x"}));
    }
    // Pins the exact bytes, which reading back alone would not: outer quotes, and each inner quote
    // doubled.
    EXPECT_EQ(Csv("say \"hi\""), "\"say \"\"hi\"\"\"");
}

TEST(HistoryFields, JsonEscapingReadsBackAsTheText) {
    for (const std::string &text : kSpecialTexts) {
        SCOPED_TRACE(testing::PrintToString(text));
        const std::string string = Json(text);
        // Where char is signed, the UTF-8 byte 0xC3 is -61 and would fail this check without the
        // cast.
        for (const char c : string) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << string;
        const JsonResult r = ReadJson(string);
        ASSERT_EQ(r.error, "") << string;
        EXPECT_EQ(r.value.String(), text);
    }
    EXPECT_EQ(Json("\"\\\b\f\n\r\t\x01\x1F\x7F/"), "\"\\\"\\\\\\b\\f\\n\\r\\t\\u0001\\u001f\x7F/\"");
}

TEST(HistoryFields, LogFieldsHaveNoTabsOrLineBreaks) {
    // Replacement loses the original bytes, so the result is compared with fixed text. Each byte
    // becomes one space, so "\r\n" leaves two.
    const std::string text = "a\tb\rc\nd\r\n,\"e";
    std::string out(LogFieldRoom(text.size()), '\0');
    out.resize(static_cast<std::size_t>(PutLogField(out.data(), text) - out.data()));
    EXPECT_EQ(out, "a b c d  ,\"e");
}

}  // namespace
}  // namespace itdb::test
