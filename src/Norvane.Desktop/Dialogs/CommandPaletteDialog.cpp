/*
 * Filters a list of actions as the user types and answers the id of the one accepted. Each change
 * of the text runs ApplyFilter, which ranks the full entry list, keeps the outcome as the shown
 * list and rebuilds the rows with the entry's id as key. The keyboard focus stays in the search
 * box, so its event filter turns the arrow keys into Move and Enter into Accept.
 */
#include "Norvane.Desktop/Dialogs/CommandPaletteDialog.h"

#include "Norvane.Core/NameComparer.h"
#include "Norvane.Desktop/Dialogs/DialogRows.h"
#include "Norvane.Desktop/Localization/LocalizationProxy.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace Norvane {

namespace {

// Maps one UTF-16 unit to one unit, so the length stays the same and a position found in the
// upper-case text is also the position in the label. A full case conversion can lengthen text ("ß"
// to "SS") and would shift the scores.
QString Upper(const QString& text)
{
    QString result(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        result[i] = QChar(OrdinalUpper(text.at(i).unicode()));
    return result;
}

// A hit at p scores p + 1, so a contiguous hit beats a scattered one as long as p is below 999.
constexpr int SubsequenceScore = 1000;

} // namespace

CommandPaletteDialog::CommandPaletteDialog(QList<PaletteEntry> entries, QWidget* owner)
    : ModalDialog(owner, 560, 0)
    , m_entries(std::move(entries))
    , m_searchBox(new QLineEdit(this))
    , m_resultsList(RowList::Make(this, "ResultsList", RowStyle::TwoLine, true))
{
    SetSize(560, 440, false);
    TrBinding::Bind(this, "windowTitle", QStringLiteral("action.view.commandPalette"));
    Body()->setContentsMargins(14, 14, 14, 14);
    m_searchBox->setObjectName(QStringLiteral("SearchBox"));
    TrBinding::Bind(m_searchBox, "placeholderText", QStringLiteral("palette.placeholder"));
    Body()->addWidget(m_searchBox);
    Body()->addSpacing(10);
    Body()->addWidget(m_resultsList, 1);
    m_searchBox->installEventFilter(this);
    connect(m_searchBox, &QLineEdit::textChanged, this, [this](const QString& text) { ApplyFilter(text); });
    connect(m_resultsList, &QListView::doubleClicked, this, [this] { Accept(); });
    // Connecting the signal does not fire it, so the first, unfiltered list is filled here.
    ApplyFilter(QString());
    // The focus is in the search box from the first instant the palette shows.
    m_searchBox->setFocus(Qt::OtherFocusReason);
}

// Walks the label once, taking the earliest place for each wanted character. In "Copy Path", "cp"
// matches at 0 and 2; "pc" fails, since no "c" follows the first "p".
bool CommandPaletteDialog::IsSubsequence(const QString& name, const QString& query)
{
    qsizetype i = 0;
    for (const QChar wanted : query) {
        const QChar lower = wanted.toLower();
        while (i < name.size() && name.at(i).toLower() != lower)
            ++i;
        if (i == name.size())
            return false;
        // Steps past the matched character, so a doubled letter needs two in the label: "oo" does
        // not match "Copy".
        ++i;
    }
    return true;
}

int CommandPaletteDialog::Score(const QString& name, const QString& query)
{
    // For "Copy Path", "copy" scores 0, "path" is found at 5 and scores 6, and "cpp" is only a
    // subsequence and scores 1000.
    const qsizetype at = Upper(name).indexOf(Upper(query));
    if (at == 0)
        return 0;
    if (at > 0)
        return static_cast<int>(at) + 1;
    return IsSubsequence(name, query) ? SubsequenceScore : -1;
}

QList<PaletteEntry> CommandPaletteDialog::Rank(const QList<PaletteEntry>& entries, const QString& query)
{
    // Only the outer blanks go; a blank inside the query still has to match.
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty())
        return entries;
    QList<std::pair<int, PaletteEntry>> scored;
    for (const PaletteEntry& entry : entries) {
        const int score = Score(entry.Name, trimmed);
        if (score >= 0)
            scored.append({ score, entry });
    }
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first < b.first;
        return CompareOrdinalIgnoreCase(a.second.Name, b.second.Name) < 0;
    });
    QList<PaletteEntry> ranked;
    ranked.reserve(scored.size());
    for (auto& [score, entry] : scored)
        ranked.append(std::move(entry));
    return ranked;
}

void CommandPaletteDialog::ApplyFilter(const QString& text)
{
    m_shown = Rank(m_entries, text);
    QList<ListRow> rows;
    rows.reserve(m_shown.size());
    for (const PaletteEntry& entry : std::as_const(m_shown))
        rows.append({ entry.Name, entry.Category, entry.Gesture, entry.Id });
    RowList::SetRows(m_resultsList, rows);
    if (!rows.isEmpty())
        RowList::Select(m_resultsList, 0);
}

void CommandPaletteDialog::Move(int delta)
{
    const int count = RowList::Count(m_resultsList);
    // std::clamp needs its upper bound not below its lower one; an empty list would give it 0 and
    // -1.
    if (count == 0)
        return;
    // With nothing selected either arrow picks row 0. With five rows and row 4 selected, Down
    // gives 5, which is clamped back to 4.
    const int selected = RowList::SelectedIndex(m_resultsList);
    // The list scrolls to its new current row by itself.
    RowList::Select(m_resultsList, std::clamp(selected < 0 ? 0 : selected + delta, 0, count - 1));
}

void CommandPaletteDialog::Accept()
{
    const std::optional<QString> id = RowList::SelectedKey(m_resultsList);
    if (!id)
        return;
    m_result = id;
    accept();
}

bool CommandPaletteDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_searchBox && event->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            Accept();
            // Returning true keeps the key from the search box; keys not listed fall through and
            // are typed as usual.
            return true;
        case Qt::Key_Escape:
            m_result.reset();
            reject();
            return true;
        case Qt::Key_Up:
            Move(-1);
            return true;
        case Qt::Key_Down:
            Move(+1);
            return true;
        default:
            break;
        }
    }
    return ModalDialog::eventFilter(watched, event);
}

void CommandPaletteDialog::showEvent(QShowEvent* event)
{
    ModalDialog::showEvent(event);
    // The focus is set again on the next turn of the event loop, after the show has been handled.
    // The box is the timer's context, so the call is dropped if the box is gone by then.
    QTimer::singleShot(0, m_searchBox, [box = m_searchBox] { box->setFocus(Qt::OtherFocusReason); });
}

} // namespace Norvane
