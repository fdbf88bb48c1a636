// CSV export and import of database rows.
#include "GameWriter.h"
#include "data/Database.h"
#include "unit/DataTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

using zvtools::AddDatabaseType;

namespace {

// Name (string) and HP (int): the type of the examples.
Database NameHp(int rows) {
    Database db;
    db.kind = kUserDatabase;
    // Each field entry gives a name, a flag that is true for a string field, and the number that
    // new rows start with. Column 0 therefore takes texts and column 1 numbers, and the tests
    // below address the cells in that order.
    AddDatabaseType(db, "T", {{"Name", true, 0}, {"HP", false, 0}}, rows);
    return db;
}

// An export opens with the three-byte UTF-8 signature, quotes the column names, and puts a comma
// after the last value of a line too, before CRLF. A data row follows the same pattern, with
// quotes around strings only.
const std::string kHeader = "\xEF\xBB\xBF\"Name\",\"HP\",\r\n";

} // namespace

TEST(DatabaseCsv, ExportWritesTheSignatureHeaderAndRows) {
    FakeDataHost host;
    Database db = NameHp(1);
    db.SetDatabaseString(0, 0, 0, "Slime");
    db.SetDatabaseInt(0, 0, 1, 30);
    std::string text;
    // The last argument is the number of rows to write, here the single row of the database.
    db.BuildDatabaseCsvText(text, 0, 0, 1);
    EXPECT_EQ(text, kHeader + "\"Slime\",30,\r\n");

    Database back = NameHp(1);
    // After the text come the type, the first row to fill, the most rows to read, and whether to
    // store them. The result counts data rows, so the header line is not in it.
    EXPECT_EQ(back.ParseDatabaseCsv(text, 0, 0, 100, true), 1);
    EXPECT_EQ(back.GetDatabaseString(0, 0, 0), "Slime");
    EXPECT_EQ(back.GetDatabaseInt(0, 0, 1), 30);
}

TEST(DatabaseCsv, TextsSurviveExportThenImport) {
    FakeDataHost host;
    // Each text holds something the format itself uses: lone and doubled quotes, a comma, a line
    // break, quotes behind control bytes, or nothing at all. Export must escape it so that import
    // gives back the same bytes.
    const std::string texts[] = {
        "say \"hi\"", "\"", "\"\"", "a,b", "two\r\nlines", "\x01\x03\x22\x22 code block with quotes", "",
    };
    Database db = NameHp(7);
    for (int i = 0; i < 7; ++i) {
        db.SetDatabaseString(0, i, 0, texts[i]);
        // The numbers run from 0 to -6000, so a lost sign or a value stored in the wrong row shows
        // up.
        db.SetDatabaseInt(0, i, 1, -i * 1000);
    }
    std::string csv;
    db.BuildDatabaseCsvText(csv, 0, 0, 7);
    Database back = NameHp(7);
    EXPECT_EQ(back.ParseDatabaseCsv(csv, 0, 0, 100, true), 7);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(back.GetDatabaseString(0, i, 0), texts[i]) << i;
        EXPECT_EQ(back.GetDatabaseInt(0, i, 1), -i * 1000) << i;
    }
}

TEST(DatabaseCsv, ReaderRules) {
    FakeDataHost host;
    struct Case {
        const char *name;
        std::string line; // one data line after the header
        std::string text;
        int32_t number;
    };
    // Some results need tracing: a bare LF inside quotes is stored as CRLF, " -12x" skips the
    // blank and stops at the x to give -12, and 99999999999 is held at 2147483647, the largest
    // 32-bit value.
    const Case cases[] = {
        {"doubled quotes", "\"a\"\"b\",1,\n", "a\"b", 1},
        {"comma inside quotes", "\"x,y\",2,\n", "x,y", 2},
        {"quoted line break", "\"p\nq\",3,\n", "p\r\nq", 3},
        {"quote inside an unquoted value is dropped", "ab\"c,4\n", "abc", 4},
        {"empty values", ",,\n", "", 0},
        {"blanks and sign", "n, -12x,\n", "n", -12},
        {"no digits", "n,abc,\n", "n", 0},
        {"carriage returns dropped", "\"a\r\",5\r\n", "a", 5},
        {"last line without LF", "\"end\",6", "end", 6},
        {"unquoted last value", "end,7", "end", 7},
        {"bytes after a closed quote are dropped", "\"v\"zz,8,\n", "v", 8},
        {"huge numbers saturate", "n,99999999999,\n", "n", 2147483647},
    };
    for (const Case &c : cases) {
        Database db = NameHp(1);
        // The marker 77 proves that the cell is written: a value without digits must store 0, not
        // leave the old number in place.
        db.SetDatabaseInt(0, 0, 1, 77);
        // One row is expected in every case, so the quoted line break must not be taken for the
        // end of a row.
        EXPECT_EQ(db.ParseDatabaseCsv("\"Name\",\"HP\",\n" + c.line, 0, 0, 10, true), 1) << c.name;
        EXPECT_EQ(db.GetDatabaseString(0, 0, 0), c.text) << c.name;
        EXPECT_EQ(db.GetDatabaseInt(0, 0, 1), c.number) << c.name;
    }
}

TEST(DatabaseCsv, RowLimitsCountingAndEmptyTexts) {
    FakeDataHost host;
    // Each row carries its own number in both columns, which shows later which line of the text
    // ended up in which row.
    const std::string five = "h\n1,1,\n2,2,\n3,3,\n4,4,\n5,5,\n";
    Database db = NameHp(5);
    // The limit bounds the returned count as well as the stored rows: five rows are there, two are
    // reported.
    EXPECT_EQ(db.ParseDatabaseCsv(five, 0, 0, 2, true), 2);
    EXPECT_EQ(db.GetDatabaseString(0, 1, 0), "2");
    EXPECT_EQ(db.GetDatabaseString(0, 2, 0), "") << "beyond the limit nothing is stored";
    EXPECT_EQ(db.ParseDatabaseCsv(five, 0, 0, 0, true), 1) << "a limit of 0 still reads one row";
    Database untouched = NameHp(5);
    // With false as the last argument the parser only counts, so a caller can learn the number of
    // rows before storing them.
    EXPECT_EQ(untouched.ParseDatabaseCsv(five, 0, 0, 100, false), 5);
    EXPECT_EQ(untouched.GetDatabaseString(0, 0, 0), "") << "counting stores nothing";
    // From first row 3: rows past the end are not stored (and not reported).
    EXPECT_EQ(db.ParseDatabaseCsv(five, 0, 3, 100, true), 5);
    // Rows 1 and 2 of the text land in rows 3 and 4, so row 4 holds "2".
    EXPECT_EQ(db.GetDatabaseString(0, 4, 0), "2");
    // No data line follows the header in these texts, so the count is 0 and not an error.
    for (const char *empty : {"", "\xEF\xBB\xBF", "header only"}) EXPECT_EQ(db.ParseDatabaseCsv(empty, 0, 0, 10, true), 0);
    // Fields beyond the type's count are skipped.
    EXPECT_EQ(db.ParseDatabaseCsv("h\na,1,extra,more\n", 0, 0, 10, true), 1);
    EXPECT_EQ(db.GetDatabaseString(0, 0, 0), "a");
    // A code block that runs past the end of the text ends with it.
    EXPECT_EQ(db.ParseDatabaseCsv(std::string("h\nx\x01\x7F", 5), 0, 0, 10, true), 1);
    // The parser took all the odd input above without a single report.
    EXPECT_TRUE(host.reports.empty());
}

TEST(DatabaseCsv, EncodingDetection) {
    FakeDataHost host;
    // Chooses the code page for text that is not UTF-8. Under this index the byte E9 is é, which
    // is stored as the UTF-8 bytes C3 A9.
    CodePageIndex = 5;
    Database db = NameHp(1);
    db.ParseDatabaseCsv("h\ncaf\xE9,1,\n", 0, 0, 10, true); // not UTF-8: the game's code page
    EXPECT_EQ(db.GetDatabaseString(0, 0, 0), "caf\xC3\xA9");
    // Converting these bytes through the code page as well would encode them twice, so the
    // unchanged result shows that the UTF-8 check comes first.
    db.ParseDatabaseCsv("h\ncaf\xC3\xA9,1,\n", 0, 0, 10, true); // well-formed UTF-8
    EXPECT_EQ(db.GetDatabaseString(0, 0, 0), "caf\xC3\xA9");
    db.ParseDatabaseCsv("\xEF\xBB\xBFh\n\xC3\xA9,1,\n", 0, 0, 10, true);
    EXPECT_EQ(db.GetDatabaseString(0, 0, 0), "\xC3\xA9");
}

TEST(DatabaseCsv, FilesOnDiskAndAMissingFile) {
    FakeDataHost host;
    host.files.clear();
    Database db = NameHp(2);
    // Only row 1 is filled. Row 0 stays empty but is still exported, which is why the import below
    // counts two rows.
    db.SetDatabaseString(0, 1, 0, "Bat \"fast\"");
    db.SetDatabaseInt(0, 1, 1, 12);
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "zv_csv_test";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "out.csv").string();
    ASSERT_TRUE(db.ExportDatabaseCsv(path, 0, 0, 2));
    // The import reads through the file services; let them read the exported file.
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadLooseFile(path, bytes));
    host.files["csv/in.csv"] = bytes;
    Database back = NameHp(2);
    EXPECT_EQ(back.ImportDatabaseCsv("csv/in.csv", 0, 0, 100, true), 2);
    EXPECT_EQ(back.GetDatabaseString(0, 1, 0), "Bat \"fast\"");
    EXPECT_EQ(back.GetDatabaseInt(0, 1, 1), 12);
    // A file that cannot be created: its folder is a file, or missing.
    EXPECT_FALSE(db.ExportDatabaseCsv(path + "/x.csv", 0, 0, 1));
    EXPECT_FALSE(db.ExportDatabaseCsv((dir / "missing" / "x.csv").string(), 0, 0, 1));
    // The folder can go only now, since the failing exports above need the exported file and the
    // folder to exist.
    std::filesystem::remove_all(dir);

    EXPECT_EQ(back.ImportDatabaseCsv("csv/none.csv", 0, 0, 100, true), 0);
    // This must stop the test on failure, because the next lines index the first report.
    ASSERT_EQ(host.reports.size(), 1u);
    EXPECT_EQ(host.reports[0].line1, "読み込みエラー");
    EXPECT_EQ(host.reports[0].line2, "データファイル csv/none.csv がありません");
}
