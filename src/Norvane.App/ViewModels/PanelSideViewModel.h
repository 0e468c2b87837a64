#pragma once

#include "Norvane.App/Mvvm/BulkObservableCollection.h"
#include "Norvane.App/Mvvm/ViewModelBase.h"

#include <QList>
#include <QPointer>
#include <QString>

namespace Norvane {

class FilePanelViewModel;

// The tabs of one side as a list model: one row per panel, with the roles "Panel" (the
// FilePanelViewModel as a QObject*), "TabTitle", "IsPinned" and "IsActive". A row's roles
// change (one dataChanged) when its panel's title, pin or active flag changes.
using PanelTabList = BulkObservableCollection<FilePanelViewModel*>;

// One side of the main window (left or right): its tabs, each a file panel, and which of
// them is shown. The side owns its panels: a removed tab is closed (its listing and
// folder-size walks stop) and deleted once control returns to the event loop.
class PanelSideViewModel : public ViewModelBase
{
    Q_OBJECT
    Q_MOC_INCLUDE("Norvane.App/ViewModels/FilePanelViewModel.h")
    Q_PROPERTY(QString Title READ Title CONSTANT)
    Q_PROPERTY(Norvane::BulkListModel* Tabs READ Tabs CONSTANT)
    Q_PROPERTY(Norvane::FilePanelViewModel* ActiveTab READ ActiveTab WRITE SetActiveTab NOTIFY ActiveTabChanged)
    Q_PROPERTY(bool IsActive READ IsActive WRITE SetIsActive NOTIFY IsActiveChanged)
    Q_PROPERTY(bool CanCloseTab READ CanCloseTab NOTIFY CanCloseTabChanged)

public:
    // An empty title fails with ArgumentError naming "title", a null tab naming "firstTab".
    PanelSideViewModel(QString title, FilePanelViewModel* firstTab, QObject* parent = nullptr);
    ~PanelSideViewModel() override;

    // "Left" or "Right": the title given to the side's new panels.
    const QString& Title() const { return m_title; }
    PanelTabList* Tabs() const { return m_tabs; }
    const QList<FilePanelViewModel*>& TabList() const { return m_tabs->Rows(); }
    int Count() const { return m_tabs->Count(); }
    bool Contains(const FilePanelViewModel* tab) const;
    int IndexOf(const FilePanelViewModel* tab) const;

    FilePanelViewModel* ActiveTab() const { return m_activeTab; }
    // A null value (a list control clearing its selection while its rows change) is put
    // right at once: the last active tab when it is still here, else the first tab.
    void SetActiveTab(FilePanelViewModel* tab);
    int ActiveIndex() const { return IndexOf(m_activeTab); }
    // Shows the tab `step` places after the active one (before it for a negative step),
    // wrapping around at either end.
    void ShowTabBy(int step);

    bool IsActive() const { return m_isActive; }
    void SetIsActive(bool value);
    // More than one tab: one of them may be closed.
    bool CanCloseTab() const { return Count() > 1; }

    // Appends the tab and makes it the active tab. A null tab fails with ArgumentError
    // naming "tab".
    void Add(FilePanelViewModel* tab);
    // False (nothing changes) for the side's only tab or a tab it does not hold. Otherwise
    // the tab leaves the list; when it was active, the tab that slides into its place (the
    // new last one when it was last) becomes active. The removed panel is closed and
    // released. A null tab fails with ArgumentError naming "tab".
    bool Remove(FilePanelViewModel* tab);

signals:
    void ActiveTabChanged();
    void IsActiveChanged();
    void CanCloseTabChanged();

private:
    void Watch(FilePanelViewModel* tab);
    void NotifyRow(FilePanelViewModel* tab);
    void SyncPanelFlags();
    static void Release(FilePanelViewModel* tab);

    QString m_title;
    PanelTabList* m_tabs = nullptr;
    FilePanelViewModel* m_activeTab = nullptr;
    FilePanelViewModel* m_lastActiveTab = nullptr;
    bool m_isActive = false;
};

} // namespace Norvane
