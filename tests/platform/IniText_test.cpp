/*
 * Checks finding, replacing and adding one key's value in INI text held as raw bytes, and telling
 * from the first bytes alone where that value begins. Three tables of rows drive the parameterized
 * checks: fixture files for writing, short literals for reading, and cut-off texts for the search
 * that may stop early. The fixture and literal rows also go through expectStartsAgree, which holds
 * the early search to what the full one finds. Single tests at the end cover line lengths, very
 * long values, refused values and a second key.
 */
#include "core/Exception.h"
#include "ini/IniText.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <ostream>

#include <optional>

namespace IniText {

// gtest finds this by argument-dependent lookup, so it has to sit in the namespace of Start. The
// names are picked by the number of start.Is, so their order must stay that of the enumerators.
void PrintTo(const Start& start, std::ostream* out)
{
    static const char* const kinds[] = {"Found", "Missing", "Unsettled"};
    *out << kinds[start.Is] << " at " << start.Begin;
}

} // namespace IniText

namespace {

using namespace std::string_literals;

const String section = "Last Used Items";
const String key = "String";

// What every first bytes of text say of where the value begins is what
// the whole text says, or that more must be read; and the whole text's
// start, with the value's line and its blanks taken off, gives the value
// that Find gives.
void expectStartsAgree(std::string_view text)
{
    const std::optional<IniText::Span> span = IniText::FindSpan(IniText::MemorySource(text), section, key);
    const IniText::Start whole = IniText::FindStart(text, false, section, key);
    const IniText::Start expected = span ? IniText::Start{IniText::Start::Found, span->Begin}
                                         : IniText::Start{IniText::Start::Missing};
    // A wrong answer for the whole text would make the comparisons below meaningless, so this one
    // ends the helper. The calling test still goes on.
    ASSERT_EQ(whole, expected);
    if (span) {
        const std::string_view line = text.substr(span->Begin, IniText::LineLength(text.substr(span->Begin)));
        EXPECT_EQ(IniText::TrimmedLength(line), span->End - span->Begin);
    }
    // The full length is left out because nothing follows it, which is the call made above with
    // false. Each prefix is searched anew, so the time can grow with the square of the text's
    // size; keep texts given to this helper short.
    for (std::size_t n = 0; n < text.size(); ++n) {
        const IniText::Start first = IniText::FindStart(text.substr(0, n), true, section, key);
        if (first.Is != IniText::Start::Unsettled) {
            EXPECT_EQ(first, whole) << "the first " << n << " bytes";
        }
    }
}

// A fixture file data/<name>.ini, what reading it finds, and, beside it,
// data/<name>.expected.ini: the whole file after writing value.
struct FixtureCase {
    // Names the files and also the test, so it may hold only letters, digits and underscores and
    // must be unique in the table.
    const char* name;
    // nullopt means that no such key counts, while an empty string means a key with an empty
    // value.
    std::optional<String> found;
    String value = "alpha;beta";
};

void PrintTo(const FixtureCase& row, std::ostream* out) { *out << row.name; }

class IniTextFixtureTest : public testing::TestWithParam<FixtureCase> {};

TEST_P(IniTextFixtureTest, WriteChangesOnlyTheValueAndReadsItBack)
{
    const FixtureCase& row = GetParam();
    const String before = testfiles::read(testfiles::dataFile(String(row.name) + ".ini"));
    const String expected = testfiles::read(testfiles::dataFile(String(row.name) + ".expected.ini"));

    EXPECT_EQ(IniText::Find(before, section, key), row.found);

    // Where found is nullopt, Write has to add the key, and the section too if it is absent, or
    // the read back below would fail.
    const String after = IniText::Write(before, section, key, row.value);
    EXPECT_EQ(after, expected);
    EXPECT_EQ(IniText::Find(after, section, key), row.value);
    expectStartsAgree(before);
    expectStartsAgree(after);
}

// Of two sections with the same name only the first counts: a key standing only in the second is
// not found. Quotes belong to the value and are read and written with it, and bytes above 0x7f
// pass through undecoded.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, IniTextFixtureTest,
    testing::Values(
        FixtureCase{"bom", "old"},
        FixtureCase{"bom_only", std::nullopt},
        FixtureCase{"empty_file", std::nullopt},
        FixtureCase{"crlf_endings", std::nullopt},
        FixtureCase{"lone_cr_endings", "old"},
        FixtureCase{"lone_cr_missing_key", std::nullopt},
        FixtureCase{"no_final_newline", "old"},
        FixtureCase{"no_final_newline_missing_key", std::nullopt},
        FixtureCase{"no_final_newline_missing_section", std::nullopt},
        FixtureCase{"empty_section_no_final_newline", std::nullopt},
        FixtureCase{"other_sections", "old;list"},
        FixtureCase{"duplicate_sections", "first"},
        FixtureCase{"duplicate_sections_key_in_second", std::nullopt},
        FixtureCase{"comments", "real"},
        FixtureCase{"other_letter_case", "old"},
        FixtureCase{"blanks_around_names_and_values", "old value"},
        FixtureCase{"similar_key_names", "a=b;c"},
        FixtureCase{"quoted_value", "\"a;b\"", "\"alpha\";'beta'"},
        FixtureCase{"missing_section", std::nullopt},
        FixtureCase{"missing_key", std::nullopt},
        FixtureCase{"empty_value", ""},
        FixtureCase{"bytes_not_utf8", "caf\xe9;\xa0", "na\xefve;\x80"}),
    [](const auto& info) { return String(info.param.name); });

struct FindCase {
    const char* name;
    String text;
    std::optional<String> found;
};

void PrintTo(const FindCase& row, std::ostream* out) { *out << row.name; }

class IniTextFindTest : public testing::TestWithParam<FindCase> {};

TEST_P(IniTextFindTest, FindsTheValueOfTheKeyInTheSection)
{
    EXPECT_EQ(IniText::Find(GetParam().text, section, key), GetParam().found);
    expectStartsAgree(GetParam().text);
}

// The bracket in "[Other" never closes, so that line opens no section and String=x still belongs
// to Last Used Items. A byte order mark on the second line is part of that line, which then is no
// header, leaving String=x outside any section. The s suffix keeps a literal from ending at its
// NUL byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniTextFindTest,
    testing::Values(
        FindCase{"KeyOutsideAnySectionDoesNotCount", "String=x\n", std::nullopt},
        FindCase{"KeyOfAnotherSectionDoesNotCount", "[Other]\nString=x\n[Last Used Items]\n", std::nullopt},
        FindCase{"OpenBracketWithoutCloseIsNoSection", "[Last Used Items]\n[Other\nString=x\n", "x"},
        FindCase{"SectionNameMustMatchWhole", "[Last Used Items 2]\nString=x\n", std::nullopt},
        FindCase{"LineWithoutEqualsIsNoKey", "[Last Used Items]\nString\nString=x\n", "x"},
        FindCase{"BlanksInsideAValueStay", "[Last Used Items]\nString=a b ; c\n", "a b ; c"},
        FindCase{"OnlyBlanksAndTabsAroundAValueGo", "[Last Used Items]\nString=\x01 a\xa0\x0b\n"s, "\x01 a\xa0\x0b"s},
        FindCase{"CrlfIsNotPartOfTheValue", "[Last Used Items]\r\nString=x\r\n", "x"},
        FindCase{"MixedLineEndings", "[A]\r\nk=v\n[Last Used Items]\rString=x\r\nNext=y", "x"},
        FindCase{"ByteOrderMarkOnlyAtTheStartIsSkipped", "\n\xef\xbb\xbf[Last Used Items]\nString=x\n", std::nullopt},
        FindCase{"NulBytesAreOrdinary", "[Last Used Items]\nString=a\0b\n"s, "a\0b"s}),
    [](const auto& info) { return String(info.param.name); });

// The first bytes of a text, with more after them: what they settle.
struct StartCase {
    const char* name;
    String head;
    IniText::Start start;
};

void PrintTo(const StartCase& row, std::ostream* out) { *out << row.name; }

class IniTextStartTest : public testing::TestWithParam<StartCase> {};

TEST_P(IniTextStartTest, FirstBytesSettleOnlyWhatTheRestCannotChange)
{
    EXPECT_EQ(IniText::FindStart(GetParam().head, true, section, key), GetParam().start);
}

constexpr IniText::Start unsettled{IniText::Start::Unsettled};

// Begin counts bytes from the start of the text. In the first row the header takes 17, its line
// feed 1 and "String=" 7, which makes 25, and the blank before "a" moves the value to 26. Without
// the "a" the value's place stays open, as further blanks may follow.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniTextStartTest,
    testing::Values(
        StartCase{"ValueBegunIsFound", "[Last Used Items]\nString= a", {IniText::Start::Found, 26}},
        StartCase{"ValueOnALaterLineIsFound", "[A]\r\nk=v\r\n[Last Used Items]\r\nString=x;y", {IniText::Start::Found, 36}},
        StartCase{"KeyWithNothingAfterItIsUnsettled", "[Last Used Items]\nString=", unsettled},
        StartCase{"BlanksAfterTheKeyAreUnsettled", "[Last Used Items]\nString= \t", unsettled},
        StartCase{"KeyNameCutShortIsUnsettled", "[Last Used Items]\nStri", unsettled},
        StartCase{"SectionNameCutShortIsUnsettled", "[Last Used It", unsettled},
        StartCase{"BracketThatMayYetCloseIsUnsettled", "[Last Used Items]\n[String=x", unsettled},
        StartCase{"CommentRunningOnIsUnsettled", "[Last Used Items]\n; String=x", unsettled},
        StartCase{"OtherKeyRunningOnIsUnsettled", "[Last Used Items]\nOther=x", unsettled},
        StartCase{"KeyOfAnotherSectionIsUnsettled", "[Other]\nString=x", unsettled},
        StartCase{"ByteOrderMarkCutShortIsUnsettled", "\xef\xbb", unsettled},
        StartCase{"LineEndedByALastCrIsSettled", "[Last Used Items]\rString=x\r", {IniText::Start::Found, 25}},
        StartCase{"SectionEndedWithoutTheKeyIsMissing", "[Last Used Items]\nOther=1\n[Next]\nString=x", {IniText::Start::Missing}}),
    [](const auto& info) { return String(info.param.name); });

// A key whose name begins with "[": its line, cut short before any "]",
// may yet be a section's header, as here.
TEST(IniTextTest, LineThatMayYetBeAHeaderIsUnsettled)
{
    const String text = "[Last Used Items]\n[a=b]\n";
    EXPECT_EQ(IniText::FindStart(text, false, section, "[a"), IniText::Start{IniText::Start::Missing});
    // The header line with its line feed is 18 bytes, so 22 bytes end after "[a=b", just before
    // the "]" that makes the line a header.
    EXPECT_EQ(IniText::FindStart(text.substr(0, 22), true, section, "[a"), unsettled);
}

// The line break is not counted, and a CR alone is a break too. TrimmedLength drops trailing
// spaces and tabs but keeps the blank inside "a b" and the \x0b.
TEST(IniTextTest, LineLengthStopsAtTheFirstCrOrLf)
{
    EXPECT_EQ(IniText::LineLength(""), 0u);
    EXPECT_EQ(IniText::LineLength("abc"), 3u);
    EXPECT_EQ(IniText::LineLength("ab\ncd\r"), 2u);
    EXPECT_EQ(IniText::LineLength("ab\rcd\n"), 2u);
    EXPECT_EQ(IniText::LineLength("\r\n"), 0u);
    EXPECT_EQ(IniText::TrimmedLength("a b \t \t"), 3u);
    EXPECT_EQ(IniText::TrimmedLength("a\x0b"), 2u);
    EXPECT_EQ(IniText::TrimmedLength(" \t"), 0u);
}

TEST(IniTextTest, ValueOfSeveralMegabytesIsReadAndReplaced)
{
    String big(6 << 20, 'x');
    for (std::size_t i = 0; i < big.size(); i += 7)
        big[i] = ';';
    String bigger(9 << 20, 'y');
    const String head = "[Other]\r\nk=v\r\n[Last Used Items]\r\nString=";
    const String tail = "\r\nNext=1\r\n";

    const String text = head + big + tail;
    EXPECT_EQ(IniText::Find(text, section, key), big);
    const String written = IniText::Write(text, section, key, bigger);
    EXPECT_EQ(written, head + bigger + tail);
    EXPECT_EQ(IniText::Find(written, section, key), bigger);
}

// A break would end the value's line early: "a\nb" would read back as "a", with "b" left as a line
// of its own. A break at the very end is refused as well.
TEST(IniTextTest, ValueWithALineBreakIsRefused)
{
    for (const String& value : {"a\nb"s, "a\rb"s, "\r\n"s, "ab\n"s})
        EXPECT_THROW(IniText::Write("[Last Used Items]\nString=old\n", section, key, value), Exception)
            << "value " << testing::PrintToString(value);
}

TEST(IniTextTest, WriteOfAnotherKeyLeavesStringAlone)
{
    const String text = "[Last Used Items]\nString=keep\n";
    const String written = IniText::Write(text, section, "Other", "1");
    EXPECT_EQ(written, "[Last Used Items]\nString=keep\nOther=1\n");
    EXPECT_EQ(IniText::Find(written, section, key), "keep");
}

} // namespace
