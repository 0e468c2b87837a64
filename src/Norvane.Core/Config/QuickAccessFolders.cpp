/*
 * Maps quick-folder records to paths. Effective picks the list, from the settings or from
 * Defaults, and ResolvePath turns a record into a path by looking its key up in the BuiltIns table
 * and calling the function stored there. The table holds functions instead of paths, so HOME is
 * read again at each call. An empty path stands for a folder that is not known, and nothing here
 * checks that a folder exists.
 */
#include "Norvane.Core/Config/QuickAccessFolders.h"

#include "Norvane.Core/Config/NorvaneConfig.h"

#include <QDir>
#include <QStandardPaths>

namespace Norvane {

namespace {

QString ProfilePath()
{
    // QDir::homePath() falls back to "/" without HOME; that is no profile folder.
    const QString home = qEnvironmentVariable("HOME");
    return home.isEmpty() ? QString() : QDir::cleanPath(home);
}

// The freedesktop user folder of that kind. A user folder set to the home folder itself
// is how user-dirs switches one off, so that is no folder of its own.
QString UserFolder(QStandardPaths::StandardLocation location)
{
    const QString profile = ProfilePath();
    if (profile.isEmpty())
        return {};
    const QString path = QStandardPaths::writableLocation(location);
    if (path.isEmpty())
        return {};
    const QString clean = QDir::cleanPath(path);
    // Both sides are cleaned so that a trailing slash does not matter: HOME "/home/u/" and a music
    // folder "/home/u" compare equal and give "".
    return clean == profile ? QString() : clean;
}

QString Desktop()
{
    return UserFolder(QStandardPaths::DesktopLocation);
}
QString Documents()
{
    return UserFolder(QStandardPaths::DocumentsLocation);
}
QString Pictures()
{
    return UserFolder(QStandardPaths::PicturesLocation);
}
QString Music()
{
    return UserFolder(QStandardPaths::MusicLocation);
}
QString Videos()
{
    return UserFolder(QStandardPaths::MoviesLocation);
}

} // namespace

const QList<QuickAccessFolders::BuiltIn>& QuickAccessFolders::BuiltIns()
{
    static const QList<BuiltIn> table {
        { QStringLiteral("vol.home"), QStringLiteral("Home"), &ProfilePath, true },
        { QStringLiteral("vol.desktop"), QStringLiteral("Desktop"), &Desktop, true },
        { QStringLiteral("vol.documents"), QStringLiteral("Documents"), &Documents, true },
        { QStringLiteral("vol.downloads"), QStringLiteral("Downloads"), &QuickAccessFolders::DownloadsPath, true },
        { QStringLiteral("vol.pictures"), QStringLiteral("Pictures"), &Pictures, false },
        { QStringLiteral("vol.music"), QStringLiteral("Music"), &Music, false },
        { QStringLiteral("vol.videos"), QStringLiteral("Videos"), &Videos, false },
    };
    return table;
}

QList<QuickFolderConfig> QuickAccessFolders::Defaults()
{
    QList<QuickFolderConfig> list;
    for (const BuiltIn& b : BuiltIns()) {
        QuickFolderConfig folder;
        folder.Key = b.Key;
        folder.Name = b.Fallback;
        // The path stays empty because ResolvePath ignores it for a record with a key.
        folder.Path = QString();
        folder.Visible = b.VisibleByDefault;
        list.append(folder);
    }
    return list;
}

QList<QuickFolderConfig> QuickAccessFolders::Effective(const NorvaneConfig* config)
{
    // A stored list replaces the defaults whole; built-in folders it lacks are not added.
    if (config && !config->QuickFolders().isEmpty())
        return config->QuickFolders();
    return Defaults();
}

QString QuickAccessFolders::ResolvePath(const QuickFolderConfig& folder)
{
    // No value and an empty text count alike as no key.
    const QString key = folder.Key.value_or(QString());
    if (key.isEmpty())
        return folder.Path.value_or(QString());
    for (const BuiltIn& b : BuiltIns()) {
        if (b.Key == key)
            return b.ResolvePath();
    }
    return {};
}

QString QuickAccessFolders::DownloadsPath()
{
    // HOME "/home/u" gives "/home/u/Downloads"; QStandardPaths is not asked here.
    const QString profile = ProfilePath();
    return profile.isEmpty() ? QString() : QDir(profile).filePath(QStringLiteral("Downloads"));
}

} // namespace Norvane
