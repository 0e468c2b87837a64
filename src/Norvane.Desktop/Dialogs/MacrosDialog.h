#pragma once

#include "Norvane.Desktop/Dialogs/ModalDialog.h"

#include <memory>
#include <optional>

class QLabel;
class QListView;

namespace Norvane {

class ILocalizationService;
class IMacroService;

// Lists the stored macros with their step counts, deletes one, and answers the name of the
// one to play. No button is the default: Enter plays nothing.
class MacrosDialog : public ModalDialog
{
    Q_OBJECT
public:
    MacrosDialog(
        std::shared_ptr<IMacroService> service, const ILocalizationService* localization, QWidget* owner = nullptr);

    // "1 step", or the count of steps through "macro.stepN".
    static QString StepText(qsizetype steps, const ILocalizationService* localization);

    void Reload();
    void Play();
    void DeleteSelected();

    QListView* MacrosList() const { return m_list; }
    QLabel* EmptyHint() const { return m_emptyHint; }
    QPushButton* PlayButton() const { return m_playButton; }
    QPushButton* DeleteButton() const { return m_deleteButton; }
    QPushButton* CloseButton() const { return m_closeButton; }
    std::optional<QString> Result() const { return m_result; }

private:
    std::shared_ptr<IMacroService> m_service;
    const ILocalizationService* m_localization;
    QListView* m_list;
    QLabel* m_emptyHint;
    QPushButton* m_playButton;
    QPushButton* m_deleteButton;
    QPushButton* m_closeButton;
    std::optional<QString> m_result;
};

} // namespace Norvane
