#pragma once

#include "Norvane.Core/Config/TabSetConfig.h"
#include "Norvane.Desktop/Dialogs/ModalDialog.h"

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QListView;

namespace Norvane {

class ILocalizationService;

// Where the tab-sets window reads and changes the stored sets; each change saves the
// settings before it returns. A missing function leaves that part doing nothing.
struct TabSetStore
{
    std::function<QList<TabSetConfig>()> Sets;
    // Stores both sides' current tabs under the name, replacing a set of that name.
    std::function<void(const QString& name)> Save;
    std::function<void(const QString& name)> Delete;
};

// Lists the saved tab sets, saves the current tabs under a name, deletes one, and answers
// the name of the set to load. No button is the default: Enter neither loads nor saves.
class TabSetsDialog : public ModalDialog
{
    Q_OBJECT
public:
    TabSetsDialog(TabSetStore store, const ILocalizationService* localization, QWidget* owner = nullptr);

    // "tabset.summary" with the left and right tab counts, or "l + r".
    static QString Summary(const TabSetConfig& set, const ILocalizationService* localization);

    // Rebuilds the rows and selects the set of `selectName` (ignoring case), else the first.
    void Reload(const std::optional<QString>& selectName);
    void SaveCurrent();
    void Load();
    void DeleteSelected();

    QListView* SetsList() const { return m_list; }
    QLineEdit* NameBox() const { return m_nameBox; }
    QLabel* EmptyHint() const { return m_emptyHint; }
    QPushButton* SaveButton() const { return m_saveButton; }
    QPushButton* LoadButton() const { return m_loadButton; }
    QPushButton* DeleteButton() const { return m_deleteButton; }
    QPushButton* CloseButton() const { return m_closeButton; }
    std::optional<QString> Result() const { return m_result; }

private:
    TabSetStore m_store;
    const ILocalizationService* m_localization;
    QListView* m_list;
    QLineEdit* m_nameBox;
    QLabel* m_emptyHint;
    QPushButton* m_saveButton = nullptr;
    QPushButton* m_loadButton = nullptr;
    QPushButton* m_deleteButton = nullptr;
    QPushButton* m_closeButton = nullptr;
    std::optional<QString> m_result;
};

} // namespace Norvane
