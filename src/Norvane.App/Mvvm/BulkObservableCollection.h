#pragma once

#include "Norvane.App/Mvvm/BulkListModel.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QVariant>

#include <functional>
#include <utility>

namespace Norvane {

// One column of a row type as seen by views: a role name and how to read it from a row.
// The first role also answers Qt::DisplayRole.
template <typename Row> struct RowRole
{
    QByteArray Name;
    std::function<QVariant(const Row&)> Read;
};

// A list model over plain row values, for lists that grow by thousands (log lines, search
// hits, diff rows, rename previews, checksum rows): rows are values, not QObjects, and a
// batch reaches views as one insertion or one reset instead of one signal per row.
// Roles are numbered Qt::UserRole + 1 + index in the order given; RoleOf(name) finds one.
template <typename Row> class BulkObservableCollection : public BulkListModel
{
public:
    explicit BulkObservableCollection(QList<RowRole<Row>> roles = {}, QObject* parent = nullptr)
        : BulkListModel(parent)
        , m_roles(std::move(roles))
    {
    }

    int Count() const override { return static_cast<int>(m_rows.size()); }
    const Row& At(int index) const { return m_rows.at(index); }
    const QList<Row>& Rows() const { return m_rows; }

    void Add(Row row) { AddRange(QList<Row> { std::move(row) }); }

    // Appends the batch with one beginInsertRows/endInsertRows.
    void AddRange(QList<Row> rows)
    {
        if (rows.isEmpty())
            return;
        const int first = Count();
        beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
        if (m_rows.isEmpty())
            m_rows = std::move(rows);
        else
            m_rows.append(std::move(rows));
        endInsertRows();
        emit CountChanged();
    }

    // Replaces every row with one model reset. The old rows are handed back, so that a
    // caller can free a huge list elsewhere.
    QList<Row> Reset(QList<Row> rows)
    {
        const bool countChanges = rows.size() != m_rows.size();
        beginResetModel();
        QList<Row> old = std::exchange(m_rows, std::move(rows));
        endResetModel();
        if (countChanges)
            emit CountChanged();
        return old;
    }

    void Clear() { Reset({}); }

    void Replace(int index, Row row)
    {
        m_rows[index] = std::move(row);
        const QModelIndex changed = this->index(index);
        emit dataChanged(changed, changed);
    }

    // Tells the views that rows first..last changed in place: one ranged dataChanged.
    void NotifyChanged(int first, int last)
    {
        if (first > last || first < 0 || last >= Count())
            return;
        emit dataChanged(this->index(first), this->index(last));
    }

    void RemoveRange(int first, int count)
    {
        if (count <= 0)
            return;
        beginRemoveRows({}, first, first + count - 1);
        m_rows.remove(first, count);
        endRemoveRows();
        emit CountChanged();
    }

    int RoleOf(const QByteArray& name) const
    {
        for (qsizetype i = 0; i < m_roles.size(); ++i) {
            if (m_roles[i].Name == name)
                return Qt::UserRole + 1 + static_cast<int>(i);
        }
        return -1;
    }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : Count(); }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= Count())
            return {};
        if (role == Qt::DisplayRole)
            role = Qt::UserRole + 1;
        const qsizetype roleIndex = role - Qt::UserRole - 1;
        if (roleIndex < 0 || roleIndex >= m_roles.size())
            return {};
        return m_roles[roleIndex].Read(m_rows[index.row()]);
    }

    QHash<int, QByteArray> roleNames() const override
    {
        QHash<int, QByteArray> names;
        for (qsizetype i = 0; i < m_roles.size(); ++i)
            names.insert(Qt::UserRole + 1 + static_cast<int>(i), m_roles[i].Name);
        return names;
    }

private:
    QList<RowRole<Row>> m_roles;
    QList<Row> m_rows;
};

} // namespace Norvane
