// The portable core of movra-many on its own: the field style that every
// name and text of the list, the summary and the journal is written in, the
// run folders of a batch, the journal read back, the mean as a number, and
// the progress line's width.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "many/batch.h"
#include "texts/texts.h"

namespace {

TEST(FieldStyle, BytesComeBackAndTheTextIsUtf8) {
    struct Case {
        std::string bytes;
        std::string field;
    };
    const std::vector<Case> cases = {
        {"plain.txt", "plain.txt"},
        {"a\tb\nc", "a\\tb\\nc"},
        // A backslash of a name is no escape of its own.
        {"x\\ty.txt", "x\\\\ty.txt"},
        {"C:\\data\\x.txt", "C:\\\\data\\\\x.txt"},
        // Only a quote that begins the field would open a quoted field.
        {"\"quoted\".txt", "\\x22quoted\".txt"},
        {"a \"b\"", "a \"b\""},
        // Well-formed UTF-8 stays; bytes outside it are escaped one by one.
        {"\xD0\x96\xD1\x83\xD0\xBA.txt", "\xD0\x96\xD1\x83\xD0\xBA.txt"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"l\xFF"
         "at",
         "l\\xffat"},
        {"\xC3", "\\xc3"},
        {"\xE0\x80\x80", "\\xe0\\x80\\x80"},          // overlong
        {"\xED\xA0\x80", "\\xed\\xa0\\x80"},          // a surrogate, as WTF-8 writes it
        {"\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"}, // above U+10FFFF
        {std::string("\x7F\x01\r", 3), "\\x7f\\x01\\x0d"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(shownField(c.bytes), c.field);
        std::string back;
        ASSERT_TRUE(unshownField(c.field, back));
        EXPECT_EQ(back, c.bytes);
    }
    std::string out = "unchanged";
    for (const char* broken : {"a\\", "\\q", "\\x4", "\\xg0"}) {
        EXPECT_FALSE(unshownField(broken, out)) << broken;
        EXPECT_EQ(out, "unchanged");
    }
}

TEST(FieldStyle, EveryByteComesBack) {
    std::string all;
    for (int c = 0; c < 256; ++c)
        all += static_cast<char>(c);
    std::string back;
    ASSERT_TRUE(unshownField(shownField(all), back));
    EXPECT_EQ(back, all);
}

void setRecords(const std::vector<std::string>& names) {
    records.clear();
    for (const std::string& name : names) {
        Record record;
        record.name = name;
        records.push_back(record);
    }
}

std::vector<std::string> runFolders() {
    assignRunFolders();
    std::vector<std::string> folders;
    for (const Record& record : records)
        folders.push_back(record.folder);
    return folders;
}

// The folders all records share are left out; those that tell records apart
// stay, so that one file name in many folders runs without renaming.
TEST(RunFolders, MirrorTheFoldersThatTellRecordsApart) {
    workFolder = "/home/u";
    struct Case {
        std::vector<std::string> names;
        std::vector<std::string> folders;
    };
    const std::vector<Case> cases = {
        {{"records/a.txt", "records/b.dat", "records/c"}, {"a", "b", "c"}},
        {{"st1/HNE.txt", "st2/HNE.txt", "st2/HNN.txt"}, {"st1/HNE", "st2/HNE", "st2/HNN"}},
        {{"ev/st1/HNE.txt", "ev/st2/HNE.txt"}, {"st1/HNE", "st2/HNE"}},
        {{"a.txt", "sub/a.txt"}, {"a", "sub/a"}},
        // Names that reach one folder by other ways are read as spelled.
        {{"x/./a.txt", "y/../z/a.txt", "/home/u/x/b.txt"}, {"x/a", "z/a", "x/b"}},
        {{"../up/a.txt", "a.txt"}, {"up/a", "u/a"}},
        {{"/abs/one.txt"}, {"one"}},
        {{".hidden", ".a.b.txt"}, {".hidden", ".a.b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names[0]);
        setRecords(c.names);
        EXPECT_EQ(runFolders(), c.folders);
        EXPECT_EQ(records[0].path, c.names[0][0] == '/' ? c.names[0] : "/home/u/" + c.names[0]);
    }
}

TEST(Journal, ReadsBackWhatWasWritten) {
    lowerText = "-0.5";
    upperText = "2";
    workFolder = "/data/\"odd\"\tfolder";
    setRecords({"st1/HNE.txt", "weird\n\xFF\\.txt", "st2/HNE.txt"});
    runFolders();
    records[0].outcome = Outcome::finished;
    records[0].report = {"4000", "401", "0.3282"};
    records[1].outcome = Outcome::failed;
    records[1].reason = "movra: weird\\n\xFF: No such file";
    std::string text = journalHeading(2.5) + journalLine(0) + journalLine(1);
    // A result appended again counts last; a line cut short does not count.
    records[1].outcome = Outcome::warned;
    records[1].reason = "a warning";
    text += journalLine(1) + "2\tfinished\t1";
    const std::vector<Record> written = records;
    lowerText.clear();
    records.clear();

    double limit = 0;
    std::string why;
    ASSERT_TRUE(readJournal(text, limit, why)) << why;
    EXPECT_EQ(limit, 2.5);
    EXPECT_EQ(lowerText, "-0.5");
    EXPECT_EQ(upperText, "2");
    EXPECT_EQ(workFolder, "/data/\"odd\"\tfolder");
    ASSERT_EQ(records.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(records[i].name, written[i].name);
        EXPECT_EQ(records[i].folder, written[i].folder);
        EXPECT_EQ(records[i].outcome, written[i].outcome);
        EXPECT_EQ(records[i].reason, written[i].reason);
    }
    EXPECT_EQ(records[0].report.mean, "0.3282");
    EXPECT_EQ(records[2].outcome, Outcome::notRun);

    const std::string whole = text.substr(0, text.rfind('\n') + 1);
    for (const std::string& broken :
         {std::string("not a journal\n"), text.substr(0, text.find("begin")),
          whole + "7\tfinished\t\t\t\t\n", whole + "0\tglad\t\t\t\t\n",
          whole + "0\tfinished\t\t\t\\q\t\n"}) {
        EXPECT_FALSE(readJournal(broken, limit, why)) << broken;
    }
}

// The mean column reads as a number in every reader: movra's forms of an
// infinity and a NaN become words they know, the printed one stays beside.
TEST(Summary, MeanIsANumberBesideTheMeanAsPrinted) {
    setRecords({"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"});
    runFolders();
    const char* printed[] = {"1.235e+005", "1.#IO", "-1.#IO", "1.#QO", ""};
    for (std::size_t i = 0; i < 5; ++i) {
        records[i].outcome = Outcome::finished;
        records[i].report = {"1", "1", printed[i]};
    }
    records[4].outcome = Outcome::failed;
    const std::string text = summaryText();
    for (const char* row :
         {"a.txt\tfinished\t1\t1\t1.235e+005\t\t1.235e+005\ta\n",
          "b.txt\tfinished\t1\t1\tinf\t\t1.#IO\tb\n",
          // Minus infinity or the NaN of an invalid operation.
          "c.txt\tfinished\t1\t1\t\t\t-1.#IO\tc\n", "d.txt\tfinished\t1\t1\tnan\t\t1.#QO\td\n",
          "e.txt\tfailed\t1\t1\t\t\t\te\n"})
        EXPECT_NE(text.find(row), std::string::npos) << row << " in\n" << text;
}

TEST(Progress, LineFitsTheTerminal) {
    setRecords(std::vector<std::string>(1000, "a.txt"));
    counts = Counts{250, 3, 1};
    const std::string whole = progressText(10.0, 0);
    EXPECT_EQ(whole, "movra-many: 250 of 1000 done, 3 failed, 1 warned, 25 records/s, 30 s left");
    EXPECT_EQ(progressText(10.0, 40), whole.substr(0, 39));
    EXPECT_EQ(progressText(10.0, 200), whole);
    counts = Counts{};
}

} // namespace
