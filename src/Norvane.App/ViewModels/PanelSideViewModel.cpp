/*
 * Manages the tabs of one side: which panels it holds, which one is shown, and when they are
 * closed. Watch takes ownership of a panel and forwards its changes to its row, and Release ends
 * its work once it has left the list. Changes of the shown tab after construction go through
 * SetActiveTab, which updates the panels' active flags before it signals. A panel's flag is set
 * only when the side is active and the panel is its shown tab.
 */
#include "Norvane.App/ViewModels/PanelSideViewModel.h"

#include "Norvane.App/ViewModels/FilePanelViewModel.h"
#include "Norvane.Core/Errors.h"

#include <QVariant>

#include <algorithm>

namespace Norvane {

namespace {

QList<RowRole<FilePanelViewModel*>> TabRoles()
{
    return {
        { "TabTitle", [](FilePanelViewModel* const& tab) { return QVariant(tab->TabTitle()); } },
        { "Panel", [](FilePanelViewModel* const& tab) { return QVariant::fromValue(static_cast<QObject*>(tab)); } },
        { "IsPinned", [](FilePanelViewModel* const& tab) { return QVariant(tab->IsPinned()); } },
        { "IsActive", [](FilePanelViewModel* const& tab) { return QVariant(tab->IsActive()); } },
    };
}

} // namespace

PanelSideViewModel::PanelSideViewModel(QString title, FilePanelViewModel* firstTab, QObject* parent)
    : ViewModelBase(parent)
    , m_title(std::move(title))
{
    // Both arguments are checked before Watch takes the panel over, so after a throw the first tab
    // still has its former parent.
    if (m_title.isEmpty())
        throw ArgumentError(QStringLiteral("title"), QStringLiteral("A side needs a title."));
    if (firstTab == nullptr)
        throw ArgumentError(QStringLiteral("firstTab"), QStringLiteral("A side needs its first tab."));
    m_tabs = new PanelTabList(TabRoles(), this);
    Watch(firstTab);
    m_tabs->Add(firstTab);
    m_activeTab = firstTab;
    m_lastActiveTab = firstTab;
    SyncPanelFlags();
}

PanelSideViewModel::~PanelSideViewModel()
{
    // The panels are our children and die with us; stop their work first so nothing they
    // started touches them half-destroyed.
    for (FilePanelViewModel* tab : m_tabs->Rows())
        tab->Close();
}

bool PanelSideViewModel::Contains(const FilePanelViewModel* tab) const
{
    return IndexOf(tab) >= 0;
}

int PanelSideViewModel::IndexOf(const FilePanelViewModel* tab) const
{
    // Null is answered here with -1, which Contains reads as not held. The cast below only matches
    // the list's element type; the panel is not modified.
    if (tab == nullptr)
        return -1;
    return static_cast<int>(m_tabs->Rows().indexOf(const_cast<FilePanelViewModel*>(tab)));
}

void PanelSideViewModel::ShowTabBy(int step)
{
    const int count = Count();
    if (count == 0)
        return;
    // Without an active tab, counting starts at the first one. The double remainder keeps the
    // index in range for negative steps: from 0 by -1 among 3 tabs gives (-1 + 3) % 3 = 2, the
    // last tab.
    const int from = std::max(ActiveIndex(), 0);
    SetActiveTab(m_tabs->Rows().at(((from + step) % count + count) % count));
}

void PanelSideViewModel::SetActiveTab(FilePanelViewModel* tab)
{
    if (tab == nullptr && Count() > 0)
        tab = Contains(m_lastActiveTab) ? m_lastActiveTab : m_tabs->At(0);
    if (tab != nullptr && !Contains(tab))
        return; // another side's tab, or one closed meanwhile
    if (tab == m_activeTab)
        return;
    m_activeTab = tab;
    // Remembered apart from the active tab so that a later null request has a tab to fall back on.
    if (tab != nullptr)
        m_lastActiveTab = tab;
    // The flags are brought up to date before the signals, so a listener finds them already
    // matching the new tab.
    SyncPanelFlags();
    emit ActiveTabChanged();
    emit PropertyChanged(QStringLiteral("ActiveTab"));
}

void PanelSideViewModel::SetIsActive(bool value)
{
    if (m_isActive == value)
        return;
    m_isActive = value;
    SyncPanelFlags();
    emit IsActiveChanged();
    emit PropertyChanged(QStringLiteral("IsActive"));
}

void PanelSideViewModel::Add(FilePanelViewModel* tab)
{
    if (tab == nullptr)
        throw ArgumentError(QStringLiteral("tab"), QStringLiteral("The tab is missing."));
    // A tab already held is left as it is: no second row, no second set of connections, and no
    // change of the active tab.
    if (Contains(tab))
        return;
    Watch(tab);
    m_tabs->Add(tab);
    // Must follow the insertion, since SetActiveTab ignores a tab that is not in the list.
    SetActiveTab(tab);
    emit CanCloseTabChanged();
    emit PropertyChanged(QStringLiteral("CanCloseTab"));
}

bool PanelSideViewModel::Remove(FilePanelViewModel* tab)
{
    if (tab == nullptr)
        throw ArgumentError(QStringLiteral("tab"), QStringLiteral("The tab is missing."));
    const int index = IndexOf(tab);
    if (Count() <= 1 || index < 0)
        return false;
    m_tabs->RemoveRange(index, 1);
    // Cut before Release, which changes the tab's active flag; NotifyRow would otherwise look for
    // a row that is gone.
    disconnect(tab, nullptr, this, nullptr);
    if (m_lastActiveTab == tab)
        m_lastActiveTab = nullptr;
    if (m_activeTab == tab || !Contains(m_activeTab)) {
        m_activeTab = nullptr; // so the tab that slid in is announced even when it equals nothing
        // The old index now names the following tab. Removing B from A, B, C gives min(1, 1) = 1,
        // so C is shown; removing C gives min(2, 1) = 1, so B is shown.
        SetActiveTab(m_tabs->At(std::min(index, Count() - 1)));
    }
    Release(tab);
    emit CanCloseTabChanged();
    emit PropertyChanged(QStringLiteral("CanCloseTab"));
    return true;
}

void PanelSideViewModel::Watch(FilePanelViewModel* tab)
{
    // Makes the side the panel's Qt parent, so a panel still held when the side is destroyed is
    // deleted with it.
    tab->setParent(this);
    connect(tab, &FilePanelViewModel::TabTitleChanged, this, [this, tab] { NotifyRow(tab); });
    connect(tab, &FilePanelViewModel::IsPinnedChanged, this, [this, tab] { NotifyRow(tab); });
    connect(tab, &FilePanelViewModel::IsActiveChanged, this, [this, tab] { NotifyRow(tab); });
}

void PanelSideViewModel::NotifyRow(FilePanelViewModel* tab)
{
    // Looked up at each signal, because removing an earlier tab shifts the rows behind it.
    const int index = IndexOf(tab);
    m_tabs->NotifyChanged(index, index);
}

// Visits every tab, so the one that was active before loses its flag in the same pass.
void PanelSideViewModel::SyncPanelFlags()
{
    for (FilePanelViewModel* tab : m_tabs->Rows())
        tab->SetIsActive(m_isActive && tab == m_activeTab);
}

void PanelSideViewModel::Release(FilePanelViewModel* tab)
{
    // A closed tab must not go on listing or measuring folders; deleted later because the
    // caller (a view's click handler, a list's signal) may still be on its stack.
    tab->SetIsActive(false);
    tab->Close();
    tab->deleteLater();
}

} // namespace Norvane
