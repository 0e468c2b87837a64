#pragma once

#include "Norvane.Core/FileSystem/VfsPath.h"

#include <QAbstractItemModel>
#include <QFuture>

#include <memory>
#include <vector>

namespace Norvane {

class IVfsRegistry;
class IVolumeService;

// One folder of the tree. A node that has not been loaded holds one placeholder child
// ("…", same path) so the view offers to expand it.
struct FolderNode
{
    QString Name;
    VfsPath Path;
    bool IsPlaceholder = false;
    bool IsLoaded = false;
    FolderNode* Parent = nullptr;
    std::vector<std::unique_ptr<FolderNode>> Children;

    static std::unique_ptr<FolderNode> Make(QString name, VfsPath path, FolderNode* parent);
};

// The folder tree beside the panels: the local drives as roots, sub-folders listed on the
// pool when a node is first expanded (fetchMore). Selecting a node asks the main window to
// navigate there.
class FolderTreeViewModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    FolderTreeViewModel(
        std::shared_ptr<IVfsRegistry> registry, std::shared_ptr<IVolumeService> volumes, QObject* parent = nullptr);
    ~FolderTreeViewModel() override;

    const std::vector<std::unique_ptr<FolderNode>>& Roots() const { return m_roots; }
    FolderNode* Selected() const { return m_selected; }
    void SetSelected(FolderNode* node);
    // Lists the node's sub-folders once; a failed listing is not retried.
    QFuture<void> EnsureLoadedAsync(FolderNode* node);

    FolderNode* NodeAt(const QModelIndex& index) const;
    QModelIndex IndexOf(FolderNode* node) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

signals:
    void SelectedChanged();
    void NavigateRequested(const Norvane::VfsPath& path);

private:
    const std::vector<std::unique_ptr<FolderNode>>& ChildrenOf(const FolderNode* node) const;

    std::shared_ptr<IVfsRegistry> m_registry;
    std::vector<std::unique_ptr<FolderNode>> m_roots;
    FolderNode* m_selected = nullptr;
};

} // namespace Norvane
