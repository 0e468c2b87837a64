/*
 * Feeds a Qt item view with a folder tree that fills as it is expanded. Each valid QModelIndex
 * carries a raw FolderNode pointer, and NodeAt, IndexOf and ChildrenOf translate between Qt's rows
 * and the owned nodes, with null standing for the invisible root. An expansion passes from
 * canFetchMore and fetchMore to EnsureLoadedAsync, which lists on the provider's pool and swaps
 * the placeholder for the found folders in a continuation. Nodes are held by unique_ptr, so their
 * addresses stay put; indexes and Parent pointers depend on that.
 */
#include "Norvane.App/ViewModels/FolderTreeViewModel.h"

#include "Norvane.App/Mvvm/ModelContinuation.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/IVfsRegistry.h"
#include "Norvane.Core/FileSystem/IVolumeService.h"
#include "Norvane.Core/NameComparer.h"

#include <QPromise>

#include <algorithm>

namespace Norvane {

namespace {

// Plain data carried out of the pool task; the nodes themselves are built later, in the
// continuation that changes the model.
struct FoundFolder
{
    QString Name;
    VfsPath Path;
};

} // namespace

std::unique_ptr<FolderNode> FolderNode::Make(QString name, VfsPath path, FolderNode* parent)
{
    // The path is copied here and moved only into the placeholder below; the other way round the
    // folder would keep a moved-from path.
    auto node = std::make_unique<FolderNode>(FolderNode { std::move(name), path, false, false, parent, {} });
    node->Children.push_back(
        std::make_unique<FolderNode>(FolderNode { QStringLiteral("…"), std::move(path), true, false, node.get(), {} }));
    return node;
}

FolderTreeViewModel::FolderTreeViewModel(
    std::shared_ptr<IVfsRegistry> registry, std::shared_ptr<IVolumeService> volumes, QObject* parent)
    : QAbstractItemModel(parent)
    , m_registry(std::move(registry))
{
    if (!m_registry)
        throw ArgumentError(QStringLiteral("registry"));
    if (!volumes)
        throw ArgumentError(QStringLiteral("volumes"));
    // The volume service is read once and not kept, so the roots stay as they were at
    // construction.
    for (const VolumeEntry& volume : volumes->GetVolumes()) {
        if (volume.Root.Scheme() == QLatin1String("file"))
            m_roots.push_back(FolderNode::Make(volume.Label, volume.Root, nullptr));
    }
}

FolderTreeViewModel::~FolderTreeViewModel() = default;

void FolderTreeViewModel::SetSelected(FolderNode* node)
{
    if (m_selected == node)
        return;
    // Stored before either signal, so a slot that calls Selected() sees the new node. Null or a
    // placeholder changes the selection without navigating.
    m_selected = node;
    emit SelectedChanged();
    if (node && !node->IsPlaceholder)
        emit NavigateRequested(node->Path);
}

QFuture<void> FolderTreeViewModel::EnsureLoadedAsync(FolderNode* node)
{
    if (!node)
        throw ArgumentError(QStringLiteral("node"));
    if (node->IsLoaded || node->IsPlaceholder)
        return QtFuture::makeReadyFuture();
    // Set before the listing starts, so canFetchMore turns false at once and a second expansion
    // starts no second listing. That second call gets a ready future, even while the rows are
    // still on their way.
    node->IsLoaded = true;
    std::shared_ptr<IFileSystemProvider> provider;
    try {
        provider = m_registry->GetProvider(node->Path);
    } catch (...) {
        return FailedFuture<void>(std::current_exception());
    }
    QFuture<QList<FoundFolder>> listed = RunAsync(provider->Pool(), [provider, path = node->Path] {
        QList<FoundFolder> found;
        // These three errors keep whatever was found before them and still give a result, so an
        // unreadable folder becomes a node without children. Other exceptions travel through the
        // future.
        try {
            for (const FileSystemEntry& entry : provider->Enumerate(path, {})) {
                // Links are left out, so one that points at its own ancestor cannot make the tree
                // endless.
                if (entry.IsDirectory && !entry.IsSymlink)
                    found.append({ entry.Name, entry.Path });
            }
        } catch (const IoError&) {
        } catch (const AccessDeniedError&) {
        } catch (const NotSupportedError&) {
        }
        std::sort(found.begin(), found.end(),
            [](const FoundFolder& a, const FoundFolder& b) { return CompareOrdinalIgnoreCase(a.Name, b.Name) < 0; });
        return found;
    });
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    ThenOn(this, listed, [this, promise, node](QFuture<QList<FoundFolder>> f) {
        QList<FoundFolder> found;
        try {
            found = f.result();
        } catch (...) {
            promise->setException(std::current_exception());
            return promise->finish();
        }
        const QModelIndex parent = IndexOf(node);
        if (!node->Children.empty()) {
            // The selection is a raw pointer: it has to be dropped before clear() frees the
            // placeholder it may point to.
            if (m_selected && m_selected->Parent == node)
                m_selected = nullptr;
            // Qt wants an inclusive range, announced before the data changes. The single
            // placeholder gives 0 to 0; three found folders are then inserted as 0 to 2.
            beginRemoveRows(parent, 0, static_cast<int>(node->Children.size()) - 1);
            node->Children.clear();
            endRemoveRows();
        }
        // An empty listing skips the insert, whose last row would be -1.
        if (!found.isEmpty()) {
            beginInsertRows(parent, 0, static_cast<int>(found.size()) - 1);
            for (FoundFolder& folder : found)
                node->Children.push_back(FolderNode::Make(std::move(folder.Name), std::move(folder.Path), node));
            endInsertRows();
        }
        promise->finish();
    });
    return promise->future();
}

const std::vector<std::unique_ptr<FolderNode>>& FolderTreeViewModel::ChildrenOf(const FolderNode* node) const
{
    return node ? node->Children : m_roots;
}

FolderNode* FolderTreeViewModel::NodeAt(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<FolderNode*>(index.internalPointer()) : nullptr;
}

// Nodes store no row number, so the row is found by searching the siblings for the same address;
// the cost grows with the size of the folder.
QModelIndex FolderTreeViewModel::IndexOf(FolderNode* node) const
{
    if (!node)
        return {};
    const auto& siblings = ChildrenOf(node->Parent);
    for (std::size_t i = 0; i < siblings.size(); ++i) {
        if (siblings[i].get() == node)
            return createIndex(static_cast<int>(i), 0, node);
    }
    return {};
}

QModelIndex FolderTreeViewModel::index(int row, int column, const QModelIndex& parent) const
{
    const auto& children = ChildrenOf(NodeAt(parent));
    if (column != 0 || row < 0 || static_cast<std::size_t>(row) >= children.size())
        return {};
    return createIndex(row, 0, children[row].get());
}

QModelIndex FolderTreeViewModel::parent(const QModelIndex& child) const
{
    const FolderNode* node = NodeAt(child);
    // A root has a null Parent, for which IndexOf gives the invalid index, Qt's mark for a
    // top-level row.
    return node ? IndexOf(node->Parent) : QModelIndex();
}

int FolderTreeViewModel::rowCount(const QModelIndex& parent) const
{
    return static_cast<int>(ChildrenOf(NodeAt(parent)).size());
}

int FolderTreeViewModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant FolderTreeViewModel::data(const QModelIndex& index, int role) const
{
    const FolderNode* node = NodeAt(index);
    if (!node || role != Qt::DisplayRole)
        return {};
    return node->Name;
}

bool FolderTreeViewModel::canFetchMore(const QModelIndex& parent) const
{
    const FolderNode* node = NodeAt(parent);
    return node && !node->IsLoaded && !node->IsPlaceholder;
}

void FolderTreeViewModel::fetchMore(const QModelIndex& parent)
{
    if (FolderNode* node = NodeAt(parent)) {
        // The view does not wait: a failure of the listing is logged, never thrown into
        // the event loop.
        ThenOn(this, EnsureLoadedAsync(node), [](QFuture<void> f) {
            try {
                f.waitForFinished();
            } catch (const std::exception& e) {
                qWarning("Listing a folder of the tree failed: %s", e.what());
            }
        });
    }
}

} // namespace Norvane
