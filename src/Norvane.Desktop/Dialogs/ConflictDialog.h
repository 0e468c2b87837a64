#pragma once

#include "Norvane.Core/Operations/ConflictDecision.h"
#include "Norvane.Core/Operations/ConflictInfo.h"
#include "Norvane.Desktop/Dialogs/ModalDialog.h"

#include <optional>

class QCheckBox;
class QLineEdit;

namespace Norvane {

// The question of a copy job whose target exists: overwrite, overwrite if newer, skip or
// copy under a new name, once or for every further conflict of the job. Cancel (Escape, the
// close box) answers none, which cancels the job.
class ConflictDialog : public ModalDialog
{
    Q_OBJECT
public:
    explicit ConflictDialog(const ConflictInfo& conflict, QWidget* owner = nullptr);

    // One line: the size ("<DIR>" for a folder) right-aligned in 12, three blanks, the local
    // modification time "yyyy-MM-dd HH:mm" (nothing when unset).
    static QString Describe(const FileSystemEntry& entry);
    // What Overwrite, If newer and Skip close with: ApplyToAll from the check box, no name.
    ConflictDecision Decision(ConflictAction action) const;
    // The Rename button's (and Enter's in RenameBox) handler: closes with Rename and the
    // trimmed name when it is one safe entry name; otherwise the window stays open.
    void AcceptRename();

    QLabel* DetailsText() const { return m_detailsText; }
    QCheckBox* ApplyAll() const { return m_applyAll; }
    QLineEdit* RenameBox() const { return m_renameBox; }
    QPushButton* RenameButton() const { return m_renameButton; }
    QPushButton* OverwriteButton() const { return m_overwriteButton; }
    QPushButton* IfNewerButton() const { return m_ifNewerButton; }
    QPushButton* SkipButton() const { return m_skipButton; }
    QPushButton* CancelButton() const { return m_cancelButton; }

    std::optional<ConflictDecision> Result() const { return m_result; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CloseWith(const ConflictDecision& decision);

    QLabel* m_detailsText;
    QCheckBox* m_applyAll;
    QLineEdit* m_renameBox;
    QPushButton* m_renameButton;
    QLabel* m_renameError;
    QPushButton* m_overwriteButton;
    QPushButton* m_ifNewerButton;
    QPushButton* m_skipButton;
    QPushButton* m_cancelButton;
    std::optional<ConflictDecision> m_result;
};

} // namespace Norvane
