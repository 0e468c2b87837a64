#pragma once

#include "Norvane.App/Services/FileColorClass.h"

#include <QAbstractListModel>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace Norvane {

// One quick-access folder of the settings window: a built-in one (a key such as
// "vol.home") can only be shown or hidden; a custom one (no key) has its own path.
class QuickFolderRow : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString DisplayName READ DisplayName CONSTANT)
    Q_PROPERTY(QString Path READ Path CONSTANT)
    Q_PROPERTY(bool IsCustom READ IsCustom CONSTANT)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible NOTIFY VisibleChanged)
public:
    QuickFolderRow(QString key, QString name, QString displayName, QString path, bool visible);

    const QString& Key() const { return m_key; }
    const QString& Name() const { return m_name; }
    const QString& DisplayName() const { return m_displayName; }
    const QString& Path() const { return m_path; }
    bool IsCustom() const { return m_key.isEmpty(); }
    bool Visible() const { return m_visible; }
    void SetVisible(bool value);

signals:
    void VisibleChanged();

private:
    QString m_key;
    QString m_name;
    QString m_displayName;
    QString m_path;
    bool m_visible;
};

class ColorRuleRow : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Mask READ Mask WRITE SetMask NOTIFY MaskChanged)
    // The class as its number, for a chooser whose items are AllClasses in order.
    Q_PROPERTY(int Color READ ColorIndex WRITE SetColorIndex NOTIFY ColorChanged)
public:
    ColorRuleRow(QString mask, FileColorClass color);

    // Every class in declaration order: the items of a rule's class chooser.
    static const QList<FileColorClass>& AllClasses();

    const QString& Mask() const { return m_mask; }
    void SetMask(const QString& value);
    FileColorClass Color() const { return m_color; }
    void SetColor(FileColorClass value);
    int ColorIndex() const { return static_cast<int>(m_color); }
    void SetColorIndex(int value);

signals:
    void MaskChanged();
    void ColorChanged();

private:
    QString m_mask;
    FileColorClass m_color;
};

// The colour of one file class. The text the settings held is kept apart, so that a row
// the user never edited is written back exactly as it was read.
class PaletteRow : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name CONSTANT)
    Q_PROPERTY(QString ColorText READ ColorText WRITE SetColorText NOTIFY ColorTextChanged)
public:
    PaletteRow(FileColorClass colorClass, QString stored);

    FileColorClass Class() const { return m_class; }
    QString Name() const { return FileColorClassName(m_class); }
    const QString& ColorText() const { return m_colorText; }
    void SetColorText(const QString& value);
    // The text differs from the one the settings held.
    bool IsEdited() const { return m_colorText != m_stored; }

signals:
    void ColorTextChanged();

private:
    FileColorClass m_class;
    QString m_stored;
    QString m_colorText;
};

class KeyBindingRow : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Gesture READ Gesture WRITE SetGesture NOTIFY GestureChanged)
    Q_PROPERTY(QString ActionId READ ActionId WRITE SetActionId NOTIFY ActionIdChanged)
public:
    KeyBindingRow(QString gesture, QString actionId, std::shared_ptr<const QStringList> availableActions);

    const QString& Gesture() const { return m_gesture; }
    void SetGesture(const QString& value);
    const QString& ActionId() const { return m_actionId; }
    void SetActionId(const QString& value);
    const QStringList& AvailableActions() const { return *m_actions; }

signals:
    void GestureChanged();
    void ActionIdChanged();

private:
    QString m_gesture;
    QString m_actionId;
    std::shared_ptr<const QStringList> m_actions;
};

// An observable list of row objects, owned by the list. Views read a row through the
// "row" role (the QObject) or its typed accessor.
class SettingsRowList : public QAbstractListModel
{
    Q_OBJECT
public:
    static constexpr int RowRole = Qt::UserRole + 1;

    explicit SettingsRowList(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int Count() const { return static_cast<int>(m_rows.size()); }
    QObject* At(int index) const { return m_rows.at(index); }
    template <typename Row> Row* RowAt(int index) const { return static_cast<Row*>(m_rows.at(index)); }
    int IndexOf(const QObject* row) const { return static_cast<int>(m_rows.indexOf(row)); }

    // Takes the row over and appends it.
    void Append(QObject* row);
    void Remove(QObject* row);

private:
    QList<QObject*> m_rows;
};

} // namespace Norvane
