/*
 * Gathers the drive list in one pass and in a fixed order: volumes first, then quick-access
 * folders, then the network part, whose root entry closes the list. Each entry pairs a label with
 * the path it opens, and no state is kept between calls. The config may be null, which leaves the
 * saved connections empty, while the network root is still added when connections are asked for.
 */
#include "Norvane.App/ViewModels/DriveList.h"

#include "Norvane.App/Localization/LocalizationExtensions.h"
#include "Norvane.Core/Config/NorvaneConfig.h"
#include "Norvane.Core/Config/QuickAccessFolders.h"
#include "Norvane.Core/FileSystem/Remote/ConnectionsFileSystemProvider.h"

#include <QFileInfo>

#include <algorithm>

namespace Norvane {

QList<VolumeEntry> DriveList::Build(IVolumeService& volumes, const NorvaneConfig* config,
    ILocalizationService* localization, bool withConnections, const std::optional<VfsPath>& current)
{
    QList<VolumeEntry> list = volumes.GetVolumes();
    for (const QuickFolderConfig& folder : QuickAccessFolders::Effective(config)) {
        const QString path = folder.Visible ? QuickAccessFolders::ResolvePath(folder) : QString();
        // A folder that is not visible gets an empty path above, so this test drops it without
        // touching the disk.
        if (path.isEmpty() || !QFileInfo(path).isDir())
            continue;
        const QString key = folder.Key.value_or(QString());
        const QString name = folder.Name.value_or(QString());
        list.append({ key.isEmpty() ? name : Tr(localization, key, name), VfsPath::FromLocal(path) });
    }
    if (withConnections) {
        QList<NetworkConnectionConfig> saved;
        if (config)
            saved = config->Connections();
        const auto labelOf = [](const NetworkConnectionConfig& c) {
            const QString name = c.Name.value_or(QString());
            return name.isEmpty() ? c.Host.value_or(QString()) : name;
        };
        for (const NetworkConnectionConfig& c : saved) {
            if (c.ShowInDriveList)
                list.append({ labelOf(c), ConnectionsFileSystemProvider::NodePath(c.Id.value_or(QString())) });
        }
        // The authority of the panel's path is compared with the connections' ids, so an open
        // connection is found by id and not by its label.
        const QString id = current ? current->Authority().value_or(QString()) : QString();
        if (current && current->Scheme() != QLatin1String("file") && !id.isEmpty()) {
            const bool listed = std::any_of(list.begin(), list.end(),
                [&](const VolumeEntry& v) { return v.Root.Scheme() == QLatin1String("net") && v.Root.Name() == id; });
            // A connection open in the panel but not marked for the list is still added, labelled
            // from its saved entry or, when none matches, with the bare id.
            if (!listed) {
                QString label = id;
                for (const NetworkConnectionConfig& c : saved) {
                    if (c.Id.value_or(QString()) == id) {
                        label = labelOf(c);
                        break;
                    }
                }
                list.append({ label, ConnectionsFileSystemProvider::NodePath(id) });
            }
        }
        list.append({ Tr(localization, QStringLiteral("vol.network"), QStringLiteral("Network connections")),
            ConnectionsFileSystemProvider::Root() });
    }
    return list;
}

} // namespace Norvane
