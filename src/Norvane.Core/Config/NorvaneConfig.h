/*
 * Holds the settings in memory as plain values and lists, with initial values that serve as the
 * defaults when JsonConfigStore::Load has no usable file. Single values are read through getters
 * and changed through setters; lists are handed out by reference and edited directly. Nothing here
 * saves, checks a value or tells anyone of a change: the caller saves through the store
 * afterwards. ConfigService passes whole objects through CopyFrom, so a new member needs a place
 * there too.
 */
#pragma once

#include "Norvane.Core/Config/BookmarkConfig.h"
#include "Norvane.Core/Config/ColorRuleConfig.h"
#include "Norvane.Core/Config/ColumnConfig.h"
#include "Norvane.Core/Config/KeyBindingConfig.h"
#include "Norvane.Core/Config/MacroConfig.h"
#include "Norvane.Core/Config/NetworkConnectionConfig.h"
#include "Norvane.Core/Config/PaletteEntryConfig.h"
#include "Norvane.Core/Config/QuickFolderConfig.h"
#include "Norvane.Core/Config/TabConfig.h"
#include "Norvane.Core/Config/TabSetConfig.h"
#include "Norvane.Core/Config/ToolbarButtonConfig.h"

#include <QList>
#include <QString>

#include <optional>

namespace Norvane {

// The root of every setting, and the shape of the settings file. One object is live for the
// whole process; services change it in place and save it whole. The list objects are made
// once and never replaced, so whoever holds one of them sees every later change, imports
// included; that is also why the object cannot be copied (CopyFrom refills it instead).
//
// Record fields without a value (texts, lists) come from a file that lacks their key; their
// users read them as empty.
class NorvaneConfig
{
public:
    // A default-made object is already a complete set of defaults; Load returns one as it is when
    // the file is missing or invalid.
    NorvaneConfig() = default;
    // Deleting the copies also leaves the class without move operations, so an object is passed on
    // by reference or, as the store does, by std::unique_ptr.
    NorvaneConfig(const NorvaneConfig&) = delete;
    NorvaneConfig& operator=(const NorvaneConfig&) = delete;

    int Version() const { return m_version; }
    void SetVersion(int value) { m_version = value; }
    // The reference follows the member: it shows a later SetTheme or CopyFrom, so copy the value
    // to keep the old one. The other text getters work alike.
    const std::optional<QString>& Theme() const { return m_theme; }
    void SetTheme(std::optional<QString> value) { m_theme = std::move(value); }
    const std::optional<QString>& Language() const { return m_language; }
    void SetLanguage(std::optional<QString> value) { m_language = std::move(value); }
    bool ShowHiddenFiles() const { return m_showHiddenFiles; }
    void SetShowHiddenFiles(bool value) { m_showHiddenFiles = value; }
    const std::optional<QString>& DefaultSortColumn() const { return m_defaultSortColumn; }
    void SetDefaultSortColumn(std::optional<QString> value) { m_defaultSortColumn = std::move(value); }
    bool DefaultSortAscending() const { return m_defaultSortAscending; }
    void SetDefaultSortAscending(bool value) { m_defaultSortAscending = value; }
    bool ConfirmDelete() const { return m_confirmDelete; }
    void SetConfirmDelete(bool value) { m_confirmDelete = value; }
    bool ConfirmExit() const { return m_confirmExit; }
    void SetConfirmExit(bool value) { m_confirmExit = value; }
    bool DeleteToRecycleBin() const { return m_deleteToRecycleBin; }
    void SetDeleteToRecycleBin(bool value) { m_deleteToRecycleBin = value; }
    int TransferSpeedLimitKBps() const { return m_transferSpeedLimitKBps; }
    void SetTransferSpeedLimitKBps(int value) { m_transferSpeedLimitKBps = value; }
    // One of the two settings that ImportLoaded keeps from the live object unless takeCommands is
    // set; Toolbar is the other.
    const std::optional<QString>& ExternalEditorPath() const { return m_externalEditorPath; }
    void SetExternalEditorPath(std::optional<QString> value) { m_externalEditorPath = std::move(value); }
    const std::optional<QString>& LeftPanelPath() const { return m_leftPanelPath; }
    void SetLeftPanelPath(std::optional<QString> value) { m_leftPanelPath = std::move(value); }
    const std::optional<QString>& RightPanelPath() const { return m_rightPanelPath; }
    void SetRightPanelPath(std::optional<QString> value) { m_rightPanelPath = std::move(value); }
    int LeftActiveTab() const { return m_leftActiveTab; }
    // Stored as given, without a check against the length of LeftTabs; the list can also shrink
    // later without this number changing.
    void SetLeftActiveTab(int value) { m_leftActiveTab = value; }
    int RightActiveTab() const { return m_rightActiveTab; }
    void SetRightActiveTab(int value) { m_rightActiveTab = value; }

    // The non-const overload gives the live list itself, so an edit takes effect in memory at once
    // but reaches the file only with the next Save.
    QList<TabConfig>& LeftTabs() { return m_leftTabs; }
    const QList<TabConfig>& LeftTabs() const { return m_leftTabs; }
    QList<TabConfig>& RightTabs() { return m_rightTabs; }
    const QList<TabConfig>& RightTabs() const { return m_rightTabs; }
    QList<TabSetConfig>& TabSets() { return m_tabSets; }
    const QList<TabSetConfig>& TabSets() const { return m_tabSets; }
    QList<KeyBindingConfig>& Keymap() { return m_keymap; }
    const QList<KeyBindingConfig>& Keymap() const { return m_keymap; }
    QList<ColorRuleConfig>& ColorRules() { return m_colorRules; }
    const QList<ColorRuleConfig>& ColorRules() const { return m_colorRules; }
    QList<BookmarkConfig>& Bookmarks() { return m_bookmarks; }
    const QList<BookmarkConfig>& Bookmarks() const { return m_bookmarks; }
    QList<MacroConfig>& Macros() { return m_macros; }
    const QList<MacroConfig>& Macros() const { return m_macros; }
    QList<ToolbarButtonConfig>& Toolbar() { return m_toolbar; }
    const QList<ToolbarButtonConfig>& Toolbar() const { return m_toolbar; }
    QList<ColumnConfig>& Columns() { return m_columns; }
    const QList<ColumnConfig>& Columns() const { return m_columns; }
    // ImportLoaded removes records with a refused host from its own copy before it refills this
    // list, so the loaded object stays unchanged.
    QList<NetworkConnectionConfig>& Connections() { return m_connections; }
    const QList<NetworkConnectionConfig>& Connections() const { return m_connections; }
    // Empty is a meaningful state here: QuickAccessFolders::Effective then answers with the
    // built-in folders.
    QList<QuickFolderConfig>& QuickFolders() { return m_quickFolders; }
    const QList<QuickFolderConfig>& QuickFolders() const { return m_quickFolders; }
    QList<PaletteEntryConfig>& Palette() { return m_palette; }
    const QList<PaletteEntryConfig>& Palette() const { return m_palette; }

    // Makes this object a copy of other, keeping its own list objects.
    void CopyFrom(const NorvaneConfig& other);

private:
    int m_version = 1;
    std::optional<QString> m_theme = QStringLiteral("Dark");
    std::optional<QString> m_language = QStringLiteral("en");
    bool m_showHiddenFiles = false;
    std::optional<QString> m_defaultSortColumn = QStringLiteral("Name");
    bool m_defaultSortAscending = true;
    bool m_confirmDelete = true;
    bool m_confirmExit = false;
    bool m_deleteToRecycleBin = true;
    int m_transferSpeedLimitKBps = 0;
    // Starts as an empty text, while the panel paths below start with no value;
    // value_or(QString()) gives an empty text for both.
    std::optional<QString> m_externalEditorPath = QString();
    std::optional<QString> m_leftPanelPath;
    std::optional<QString> m_rightPanelPath;
    int m_leftActiveTab = 0;
    int m_rightActiveTab = 0;

    // The lists are direct members, so a reference to one is valid as long as this object lives
    // and must not outlive it.
    QList<TabConfig> m_leftTabs;
    QList<TabConfig> m_rightTabs;
    QList<TabSetConfig> m_tabSets;
    QList<KeyBindingConfig> m_keymap;
    QList<ColorRuleConfig> m_colorRules;
    QList<BookmarkConfig> m_bookmarks;
    QList<MacroConfig> m_macros;
    QList<ToolbarButtonConfig> m_toolbar;
    QList<ColumnConfig> m_columns;
    QList<NetworkConnectionConfig> m_connections;
    QList<QuickFolderConfig> m_quickFolders;
    QList<PaletteEntryConfig> m_palette;
};

} // namespace Norvane
