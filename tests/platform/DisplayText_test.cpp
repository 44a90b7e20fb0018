// What a row shows of an item: the first characters of the text as the
// screen decodes the whole of it, and "…" when there is more. And what a
// typed text is stored as: the UTF-8 that Qt makes of the whole of it.

#include "screen/DisplayText.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct PrefixCase {
    const char* name;
    String text;
    QString shown; // with a limit of 4 characters
};

void PrintTo(const PrefixCase& row, std::ostream* out) { *out << row.name; }

class DisplayTextPrefixTest : public testing::TestWithParam<PrefixCase> {};

TEST_P(DisplayTextPrefixTest, ShowsTheFirstCharactersOfTheWholeText)
{
    const PrefixCase& c = GetParam();
    EXPECT_EQ(DisplayTextPrefix(c.text, 4), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, DisplayTextPrefixTest,
    testing::Values(
        PrefixCase{"an_empty_text", "", ""},
        PrefixCase{"a_text_shorter_than_the_limit", "abc", "abc"},
        PrefixCase{"a_text_of_the_limit", "abcd", "abcd"},
        PrefixCase{"one_character_more", "abcde", QString::fromUtf8("abcd\xE2\x80\xA6")},
        PrefixCase{"a_million_characters", std::string(1000000, 'x'), QString::fromUtf8("xxxx\xE2\x80\xA6")},
        PrefixCase{"letters_of_two_bytes", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
                   QString::fromUtf8("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xE2\x80\xA6")},
        PrefixCase{"letters_of_two_bytes_up_to_the_limit", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
                   QString::fromUtf8("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9")},
        PrefixCase{"a_pair_of_surrogates_is_never_cut", "abc\xF0\x9F\x98\x80z", QString::fromUtf8("abc\xE2\x80\xA6")},
        PrefixCase{"windows_1252", "caf\xE9 noir", QString::fromUtf8("caf\xC3\xA9\xE2\x80\xA6")},
        // Not UTF-8 as a whole, though its first bytes are: read as
        // Windows-1252 throughout, as the whole text is.
        PrefixCase{"utf8_at_first_but_not_after", "\xC3\xA9t\xC3\xA9 \xE9", QString::fromUtf8("\xC3\x83\xC2\xA9t\xC3\x83\xE2\x80\xA6")}),
    [](const auto& info) { return std::string(info.param.name); });

// A long text is encoded a piece at a time; the bytes are still those of
// the whole, where a piece ends next to a surrogate too.
TEST(StoredTextTest, IsTheUtf8OfTheWholeText)
{
    const QString pair = QString::fromUtf8("\xF0\x9F\x98\x80");
    const QChar high(char16_t(0xD83D));
    const QChar low(char16_t(0xDE00));
    const QString piece(65535, u'a'); // one short of a piece
    const struct {
        const char* name;
        QString typed;
    } cases[] = {
        {"empty", QString()},
        {"ascii", QStringLiteral("abc")},
        {"accented", QString::fromUtf8("caf\xC3\xA9")},
        {"a pair of surrogates", pair},
        {"a lone high surrogate", QString(high) + u'x'},
        {"a lone low surrogate", QString(low)},
        {"a pair across the end of a piece", piece + pair + u'b'},
        {"a lone high surrogate at the end of a piece", piece + high + u'b'},
        {"a lone low surrogate after the end of a piece", piece + u'a' + low},
        {"pieces of accented letters and pairs", QString::fromUtf8("\xC3\xA9\xF0\x9F\x98\x80z").repeated(40000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(StoredText(c.typed) == c.typed.toStdString());
    }
}

} // namespace
