/*
 * Checks a list model that adds rows in batches and reports each batch to its views as one change.
 * The tests fill a model of small log rows, change it and read Qt's model signals through spies.
 * Columns are given as named getter functions, which the model exposes as item roles.
 */
#include "Norvane.App/Mvvm/BulkObservableCollection.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace Norvane;

namespace {

struct LogRow
{
    int Number = 0;
    QString Text;
};

BulkObservableCollection<LogRow>* MakeModel(QObject* parent)
{
    // Order matters: the first getter also answers Qt::DisplayRole.
    return new BulkObservableCollection<LogRow>({ { "text", [](const LogRow& r) { return QVariant(r.Text); } },
                                                    { "number", [](const LogRow& r) { return QVariant(r.Number); } } },
        parent);
}

} // namespace

TEST(BulkObservableCollection, ABatchIsOneInsertionAndAResetIsOneReset)
{
    QObject owner;
    auto* model = MakeModel(&owner);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);
    QSignalSpy count(model, &BulkListModel::CountChanged);

    QList<LogRow> batch;
    for (int i = 0; i < 1000; ++i)
        batch.append({ i, QStringLiteral("line %1").arg(i) });
    model->AddRange(batch);
    model->AddRange(batch);
    model->AddRange({});
    // Three calls but two insertions, as an empty batch raises nothing. The arguments of
    // rowsInserted are parent, first and last, so the second batch of 1000 spans rows 1000 to
    // 1999.
    ASSERT_EQ(inserted.count(), 2);
    EXPECT_EQ(inserted.at(1).at(1).toInt(), 1000);
    EXPECT_EQ(inserted.at(1).at(2).toInt(), 1999);
    EXPECT_EQ(model->rowCount(), 2000);
    EXPECT_EQ(count.count(), 2);

    model->Reset({ { 7, QStringLiteral("only") } });
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(inserted.count(), 2);
    EXPECT_EQ(model->Count(), 1);
}

TEST(BulkObservableCollection, RolesReadTheRowByNameAndTheFirstIsTheDisplayText)
{
    QObject owner;
    auto* model = MakeModel(&owner);
    model->AddRange({ { 1, QStringLiteral("a") }, { 2, QStringLiteral("b") } });
    const int number = model->RoleOf("number");
    ASSERT_GT(number, Qt::UserRole);
    EXPECT_EQ(model->roleNames().value(number), QByteArray("number"));
    EXPECT_EQ(model->data(model->index(1), number).toInt(), 2);
    EXPECT_EQ(model->data(model->index(1), Qt::DisplayRole).toString(), QStringLiteral("b"));
    EXPECT_FALSE(model->data(model->index(5), number).isValid());
    EXPECT_EQ(model->RoleOf("missing"), -1);

    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    model->Replace(0, { 9, QStringLiteral("z") });
    EXPECT_EQ(changed.count(), 1);
    // The second argument is a count: one row goes and "b" moves up to row 0.
    model->RemoveRange(0, 1);
    EXPECT_EQ(model->At(0).Text, QStringLiteral("b"));
}
