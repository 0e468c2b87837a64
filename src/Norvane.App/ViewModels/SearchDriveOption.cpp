/*
 * Pairs a drive button's label with the root it stands for, and refuses an empty label.
 */
#include "Norvane.App/ViewModels/SearchDriveOption.h"
#include "Norvane.Core/Errors.h"

namespace Norvane {

SearchDriveOption::SearchDriveOption(QString label, VfsPath root)
    : m_label(std::move(label))
    , m_root(std::move(root))
{
    if (m_label.isEmpty())
        throw ArgumentError(QStringLiteral("label"));
}

} // namespace Norvane
