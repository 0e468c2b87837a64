/*
 * Holds the editable rows behind the settings window and the list model that exposes them to
 * views. The setters signal only when the stored value really changes, so writing back the current
 * value raises nothing. SettingsRowList becomes the parent of each appended row, announces
 * insertions and removals to attached views, and hands rows out through a single role.
 */
#include "Norvane.App/ViewModels/SettingsRows.h"

#include <utility>

namespace Norvane {

QuickFolderRow::QuickFolderRow(QString key, QString name, QString displayName, QString path, bool visible)
    : m_key(std::move(key))
    , m_name(std::move(name))
    , m_displayName(std::move(displayName))
    , m_path(std::move(path))
    , m_visible(visible)
{
}

void QuickFolderRow::SetVisible(bool value)
{
    if (std::exchange(m_visible, value) != value)
        emit VisibleChanged();
}

ColorRuleRow::ColorRuleRow(QString mask, FileColorClass color)
    : m_mask(std::move(mask))
    , m_color(color)
{
}

const QList<FileColorClass>& ColorRuleRow::AllClasses()
{
    // Built once, on the first call. The loop needs the enumerators to run from 0 to Document
    // without gaps, so that a position in the list equals the class's number; SetColorIndex relies
    // on that.
    static const QList<FileColorClass> all = [] {
        QList<FileColorClass> list;
        for (int i = 0; i <= static_cast<int>(FileColorClass::Document); ++i)
            list.append(static_cast<FileColorClass>(i));
        return list;
    }();
    return all;
}

void ColorRuleRow::SetMask(const QString& value)
{
    if (m_mask == value)
        return;
    m_mask = value;
    emit MaskChanged();
}

void ColorRuleRow::SetColor(FileColorClass value)
{
    if (std::exchange(m_color, value) != value)
        emit ColorChanged();
}

void ColorRuleRow::SetColorIndex(int value)
{
    // An index outside the list, such as -1, is ignored and the colour stays.
    if (value >= 0 && value < AllClasses().size())
        SetColor(static_cast<FileColorClass>(value));
}

// The text is copied from m_stored because the argument has already been moved from; m_stored must
// therefore stay declared before m_colorText.
PaletteRow::PaletteRow(FileColorClass colorClass, QString stored)
    : m_class(colorClass)
    , m_stored(std::move(stored))
    , m_colorText(m_stored)
{
}

void PaletteRow::SetColorText(const QString& value)
{
    if (m_colorText == value)
        return;
    m_colorText = value;
    emit ColorTextChanged();
}

KeyBindingRow::KeyBindingRow(QString gesture, QString actionId, std::shared_ptr<const QStringList> availableActions)
    : m_gesture(std::move(gesture))
    , m_actionId(std::move(actionId))
    , m_actions(std::move(availableActions))
{
}

void KeyBindingRow::SetGesture(const QString& value)
{
    if (m_gesture == value)
        return;
    m_gesture = value;
    emit GestureChanged();
}

void KeyBindingRow::SetActionId(const QString& value)
{
    if (m_actionId == value)
        return;
    m_actionId = value;
    emit ActionIdChanged();
}

SettingsRowList::SettingsRowList(QObject* parent)
    : QAbstractListModel(parent)
{
}

int SettingsRowList::rowCount(const QModelIndex& parent) const
{
    // The list is flat, so an item has no children.
    return parent.isValid() ? 0 : Count();
}

QVariant SettingsRowList::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= Count())
        return {};
    if (role == RowRole)
        return QVariant::fromValue(m_rows.at(index.row()));
    return {};
}

QHash<int, QByteArray> SettingsRowList::roleNames() const
{
    return { { RowRole, QByteArrayLiteral("row") } };
}

void SettingsRowList::Append(QObject* row)
{
    row->setParent(this);
    beginInsertRows({}, Count(), Count());
    m_rows.append(row);
    endInsertRows();
}

void SettingsRowList::Remove(QObject* row)
{
    const int index = IndexOf(row);
    if (index < 0)
        return;
    beginRemoveRows({}, index, index);
    m_rows.removeAt(index);
    endRemoveRows();
    // Deferred, because the removal may run inside a handler that still uses the row.
    row->deleteLater();
}

} // namespace Norvane
