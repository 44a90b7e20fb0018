// Where a window goes when its designed place would put part of it off the
// screen's available area: in just far enough, never resized.

#include "screen/Placement.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct KeepCase {
    const char* name;
    QRect outer;
    QRect available;
    QPoint expected; // the top-left corner kept
};

void PrintTo(const KeepCase& row, std::ostream* out) { *out << row.name; }

class KeptWithinTest : public testing::TestWithParam<KeepCase> {};

TEST_P(KeptWithinTest, MovesInJustFarEnoughAndKeepsTheSize)
{
    const KeepCase& c = GetParam();
    const QRect kept = KeptWithin(c.outer, c.available);
    EXPECT_EQ(kept.topLeft(), c.expected);
    EXPECT_EQ(kept.size(), c.outer.size());
}

// The designed window, 527 by 241 at 303,304, on screens of 1280 by 800
// device pixels at the scale factors 1, 1.5 and 2, and on others.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeptWithinTest,
    testing::Values(
        KeepCase{"WholeOnTheScreenStays", {303, 304, 527, 241}, {0, 0, 1280, 800}, {303, 304}},
        KeepCase{"BottomOffMovesUpOnly", {303, 304, 527, 241}, {0, 0, 853, 533}, {303, 292}},
        KeepCase{"BothOffMovesUpAndLeft", {303, 304, 527, 241}, {0, 0, 640, 400}, {113, 159}},
        KeepCase{"EndingOnTheLastPixelStays", {303, 304, 527, 241}, {0, 0, 830, 545}, {303, 304}},
        KeepCase{"OnePixelOffMovesOne", {303, 304, 527, 241}, {0, 0, 829, 544}, {302, 303}},
        KeepCase{"UnderAPanelMovesDown", {303, 10, 527, 241}, {0, 32, 1280, 768}, {303, 32}},
        KeepCase{"LeftOfTheAreaMovesRight", {-50, 304, 527, 241}, {0, 0, 1280, 800}, {0, 304}},
        KeepCase{"OnASecondScreenKeepsToIt", {1900, 304, 527, 241}, {1280, 0, 1024, 768}, {1777, 304}},
        KeepCase{"LargerThanTheAreaKeepsItsTopLeftIn", {303, 304, 527, 241}, {0, 0, 400, 200}, {0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
