/*
 * Refills one settings object from another, member by member, while its list objects stay in
 * place. ConfigService uses it both to take an import and to put the old values back after a
 * failed save. A new setting has to be added here as well: left out, it would keep its old value
 * through an import without an error.
 */
#include "Norvane.Core/Config/NorvaneConfig.h"

namespace Norvane {

void NorvaneConfig::CopyFrom(const NorvaneConfig& other)
{
    // Without this check the clear calls below would empty the lists before they are appended to
    // themselves.
    if (&other == this)
        return;
    m_version = other.m_version;
    m_theme = other.m_theme;
    m_language = other.m_language;
    m_showHiddenFiles = other.m_showHiddenFiles;
    m_defaultSortColumn = other.m_defaultSortColumn;
    m_defaultSortAscending = other.m_defaultSortAscending;
    m_confirmDelete = other.m_confirmDelete;
    m_confirmExit = other.m_confirmExit;
    m_deleteToRecycleBin = other.m_deleteToRecycleBin;
    m_transferSpeedLimitKBps = other.m_transferSpeedLimitKBps;
    m_externalEditorPath = other.m_externalEditorPath;
    m_leftPanelPath = other.m_leftPanelPath;
    m_rightPanelPath = other.m_rightPanelPath;
    m_leftActiveTab = other.m_leftActiveTab;
    m_rightActiveTab = other.m_rightActiveTab;
    // The list object stays, but references and iterators to its old elements do not survive.
    m_leftTabs.clear();
    m_leftTabs.append(other.m_leftTabs);
    m_rightTabs.clear();
    m_rightTabs.append(other.m_rightTabs);
    m_tabSets.clear();
    m_tabSets.append(other.m_tabSets);
    m_keymap.clear();
    m_keymap.append(other.m_keymap);
    m_colorRules.clear();
    m_colorRules.append(other.m_colorRules);
    m_bookmarks.clear();
    m_bookmarks.append(other.m_bookmarks);
    m_macros.clear();
    m_macros.append(other.m_macros);
    m_toolbar.clear();
    m_toolbar.append(other.m_toolbar);
    m_columns.clear();
    m_columns.append(other.m_columns);
    m_connections.clear();
    m_connections.append(other.m_connections);
    m_quickFolders.clear();
    m_quickFolders.append(other.m_quickFolders);
    m_palette.clear();
    m_palette.append(other.m_palette);
}

} // namespace Norvane
