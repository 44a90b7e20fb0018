/*
 * Table-driven checks of three string helpers, each called directly with no shared state. Trim and
 * ChangeFileExt run once per row of a value table, and the row's name becomes part of the test's
 * name. ParamStr is checked only for indexes that must give an empty text.
 */
#include "core/SysUtils.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using namespace std::string_literals;

struct TrimCase {
    const char* name;
    String input;
    String expected;
};

// GoogleTest finds this overload through the row's own namespace, so a failure prints the row's
// name instead of the raw bytes of the struct.
void PrintTo(const TrimCase& row, std::ostream* out) { *out << row.name; }

class TrimTest : public testing::TestWithParam<TrimCase> {};

TEST_P(TrimTest, RemovesOnlyCodesUpTo32AtBothEnds)
{
    EXPECT_EQ(Trim(GetParam().input), GetParam().expected);
}

// A literal with \0 inside needs the s suffix, or the conversion to String would stop at the first
// NUL. Literals are broken before a letter such as "a" because a hex escape takes every hex digit
// after it: "\x1fa" would be one escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrimTest,
    testing::Values(
        TrimCase{"EmptyStaysEmpty", "", ""},
        TrimCase{"OnlyRemovableGivesEmpty", " \t\r\n\x01\x1f "s, ""},
        TrimCase{"NulIsRemovableToo", "\0 a \0"s, "a"},
        TrimCase{"BlanksAndControlsAtEndsGo", " \t\x1f" "a\x01\n", "a"},
        TrimCase{"InnerBlanksStay", "  red apple ", "red apple"},
        TrimCase{"Code33Stays", "!a!", "!a!"},
        TrimCase{"Code127Stays", "\x7f" "a\x7f", "\x7f" "a\x7f"},
        TrimCase{"NoBreakSpace160Stays", " \xa0" "a\xa0 ", "\xa0" "a\xa0"},
        TrimCase{"Codes128And255Stay", "\x80\xe9\xff", "\x80\xe9\xff"}),
    [](const auto& info) { return String(info.param.name); });

struct ExtCase {
    const char* name;
    const char* path;
    const char* expected;
};

void PrintTo(const ExtCase& row, std::ostream* out) { *out << row.name; }

class ChangeFileExtTest : public testing::TestWithParam<ExtCase> {};

TEST_P(ChangeFileExtTest, ReplacesTheExtensionOfTheLastComponent)
{
    EXPECT_EQ(ChangeFileExt(GetParam().path, ".ini"), GetParam().expected);
}

// A dot counts only after the last slash: in "/opt/v1.2/itemlist" the last dot belongs to the
// folder, so ".ini" is appended and nothing is cut.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChangeFileExtTest,
    testing::Values(
        ExtCase{"NameWithoutExtensionGetsItAppended", "/usr/bin/itemlist", "/usr/bin/itemlist.ini"},
        ExtCase{"DotInFolderNameDoesNotCount", "/opt/v1.2/itemlist", "/opt/v1.2/itemlist.ini"},
        ExtCase{"DotInShortFolderNameDoesNotCount", "/a.b/c", "/a.b/c.ini"},
        ExtCase{"ExtensionIsReplaced", "/home/u/tool2.exe", "/home/u/tool2.ini"},
        ExtCase{"BareNameWithExtension", "tool2.exe", "tool2.ini"},
        ExtCase{"OnlyTheLastOfTwoExtensionsIsReplaced", "/x/archive.tar.gz", "/x/archive.tar.ini"},
        ExtCase{"TrailingDotIsAnEmptyExtension", "/x/name.", "/x/name.ini"},
        ExtCase{"DotInFolderAndNameReplacesTheNamesOnly", "/a.b/c.d", "/a.b/c.ini"}),
    [](const auto& info) { return String(info.param.name); });

TEST(ParamStrTest, OtherIndexesAreEmpty)
{
    EXPECT_EQ(ParamStr(1), "");
    EXPECT_EQ(ParamStr(2), "");
    EXPECT_EQ(ParamStr(-1), "");
}

} // namespace
