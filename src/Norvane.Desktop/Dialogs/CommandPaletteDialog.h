#pragma once

#include "Norvane.Desktop/Dialogs/ModalDialog.h"

#include <QList>
#include <QString>

#include <optional>

class QLineEdit;
class QListView;

namespace Norvane {

// One action as the palette lists it; built by the caller.
struct PaletteEntry
{
    QString Id;
    // The label shown and matched.
    QString Name;
    QString Category;
    // The primary key chord as text, "" when there is none.
    QString Gesture;

    bool HasGesture() const { return !Gesture.isEmpty(); }
    bool operator==(const PaletteEntry&) const = default;
};

// Finds an action by part of its label and answers its id; it runs nothing itself. Enter,
// Escape, Up and Down are taken from the search box before it sees them.
class CommandPaletteDialog : public ModalDialog
{
    Q_OBJECT
public:
    explicit CommandPaletteDialog(QList<PaletteEntry> entries, QWidget* owner = nullptr);

    // 0 for a label that starts with the query, p + 1 for a hit at p, 1000 for the query's
    // characters in order, -1 for no match; case is ignored throughout.
    static int Score(const QString& name, const QString& query);
    static bool IsSubsequence(const QString& name, const QString& query);
    // A blank query keeps every entry in its order; otherwise the matches by score, then by
    // label ignoring case, equal ones in their given order.
    static QList<PaletteEntry> Rank(const QList<PaletteEntry>& entries, const QString& query);

    void ApplyFilter(const QString& text);
    // Moves the selection by one row, stopping at either end.
    void Move(int delta);
    // Closes with the selected entry's id; nothing without a selection.
    void Accept();

    QLineEdit* SearchBox() const { return m_searchBox; }
    QListView* ResultsList() const { return m_resultsList; }
    const QList<PaletteEntry>& Shown() const { return m_shown; }
    std::optional<QString> Result() const { return m_result; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    const QList<PaletteEntry> m_entries;
    QList<PaletteEntry> m_shown;
    QLineEdit* m_searchBox;
    QListView* m_resultsList;
    std::optional<QString> m_result;
};

} // namespace Norvane
