#pragma once

#include "Norvane.App/ViewModels/FileItemViewModel.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <memory>

namespace Norvane {

class FilePanelViewModel;
class ILocalizationService;
class IVfsRegistry;

// Renaming a row in place: one row of the panel edits its name at a time; committing
// renames the entry on the panel's file system (refusing separators and names that exist)
// and puts the cursor on it, a refusal shows on the panel. Lives as the panel's child.
class InlineRename final : public QObject
{
    Q_OBJECT

public:
    InlineRename(FilePanelViewModel& panel, std::shared_ptr<IVfsRegistry> registry,
        std::shared_ptr<ILocalizationService> localization);

    const FileItemPtr& Editing() const { return m_editing; }
    void Begin(const FileItemPtr& item);
    void Cancel(const FileItemPtr& item);
    void SetEditName(const FileItemPtr& item, const QString& name);
    QFuture<void> CommitAsync(const FileItemPtr& item);
    // The rows were replaced: the row being edited is gone.
    void Forget();

private:
    FilePanelViewModel& m_panel;
    std::shared_ptr<IVfsRegistry> m_registry;
    std::shared_ptr<ILocalizationService> m_localization;
    FileItemPtr m_editing;
};

} // namespace Norvane
