// What a view hears from the model over a TStrings: one signal per change,
// naming the rows Qt expects, and the rows it then reads.

#include "core/Strings.h"
#include "controls/StringsModel.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

namespace {

struct ModelCase {
    std::string name;
    std::function<void(TStrings&)> change;
    const char* signal; // the one signal the change gives
    std::vector<int> rows; // its row arguments, in order
    QStringList after;  // the rows the model then shows
};

QStringList rowsOf(const StringsModel& model)
{
    QStringList rows;
    for (int i = 0; i < model.rowCount(); ++i)
        rows << model.data(model.index(i), Qt::DisplayRole).toString();
    return rows;
}

// Every int among a signal's arguments, the parents' indexes left out.
std::vector<int> rowArguments(const QList<QVariant>& arguments)
{
    std::vector<int> rows;
    for (const QVariant& argument : arguments)
        if (argument.typeId() == QMetaType::Int)
            rows.push_back(argument.toInt());
    return rows;
}

class StringsModelTest : public ::testing::TestWithParam<ModelCase> {};

TEST_P(StringsModelTest, EachChangeGivesItsOneSignal)
{
    const ModelCase& c = GetParam();
    TStrings strings;
    for (const char* item : {"alpha", "beta", "gamma"})
        strings.Add(String(item));
    StringsModel model(strings, 13);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    c.change(strings);

    const std::vector<std::pair<std::string, QSignalSpy*>> spies = {
        {"inserted", &inserted}, {"removed", &removed}, {"moved", &moved}, {"reset", &reset}};
    for (const auto& [name, spy] : spies) {
        SCOPED_TRACE(name);
        ASSERT_EQ(spy->count(), name == c.signal ? 1 : 0);
        if (name == c.signal) {
            EXPECT_EQ(rowArguments(spy->first()), c.rows);
        }
    }
    EXPECT_EQ(rowsOf(model), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, StringsModelTest,
    ::testing::Values(
        ModelCase{"AddInsertsTheLastRow", [](TStrings& s) { s.Add(String("delta")); }, "inserted", {3, 3},
                  {"alpha", "beta", "gamma", "delta"}},
        ModelCase{"DeleteRemovesItsRow", [](TStrings& s) { s.Delete(1); }, "removed", {1, 1}, {"alpha", "gamma"}},
        // Qt names the row before which the moved row lands, counted
        // before the move: down by one is "before row from + 2".
        ModelCase{"MoveDownNamesTheRowAfterTheTarget", [](TStrings& s) { s.Move(0, 1); }, "moved", {0, 0, 2},
                  {"beta", "alpha", "gamma"}},
        ModelCase{"MoveUpNamesTheTarget", [](TStrings& s) { s.Move(2, 1); }, "moved", {2, 2, 1},
                  {"alpha", "gamma", "beta"}},
        ModelCase{"MoveToTheEnd", [](TStrings& s) { s.Move(0, 2); }, "moved", {0, 0, 3},
                  {"beta", "gamma", "alpha"}},
        ModelCase{"ClearResets", [](TStrings& s) { s.Clear(); }, "reset", {}, {}}),
    [](const auto& info) { return info.param.name; });

} // namespace
