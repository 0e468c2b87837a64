#pragma once

#include "Norvane.Core/Config/QuickFolderConfig.h"

#include <QList>
#include <QString>

namespace Norvane {

class NorvaneConfig;

// The seven well-known folders a panel's drive list offers, and the rules that turn the
// settings' quick-folder list into folder paths. Paths are resolved on every call, so a
// folder made or removed while the program runs is seen at the next look.
class QuickAccessFolders
{
public:
    struct BuiltIn
    {
        QString Key; // also the localisation key of the label
        QString Fallback; // the English label
        QString (*ResolvePath)() = nullptr; // "" when the folder is unknown
        bool VisibleByDefault = false;

        bool operator==(const BuiltIn&) const = default;
    };

    // home, desktop, documents, downloads, pictures, music, videos; built once.
    static const QList<BuiltIn>& BuiltIns();

    // One record per built-in folder, in table order.
    static QList<QuickFolderConfig> Defaults();
    // The settings' list when there is one and it is not empty; otherwise Defaults().
    static QList<QuickFolderConfig> Effective(const NorvaneConfig* config);
    // A record without a key is the user's own folder at its Path; a key names a built-in
    // folder (ordinal), and an unknown key or an unknown folder gives "".
    static QString ResolvePath(const QuickFolderConfig& folder);
    // The profile folder joined with "Downloads"; "" when the profile folder is unknown.
    static QString DownloadsPath();
};

} // namespace Norvane
