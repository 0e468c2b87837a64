#pragma once

#include "Norvane.Core/Config/NetworkConnectionConfig.h"
#include "Norvane.Core/Import/ImportSource.h"
#include "Norvane.Core/Import/SkippedSession.h"

#include <QDialog>
#include <QFuture>

#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStandardItemModel;
class QTreeView;

namespace Norvane {

class IConnectionService;
class ILocalizationService;

// How the manager closed: the connection to open (saved just before) with the password typed
// for it, if one was (not stored yet: that waits for a log-in that worked), or the id of the
// connection it disconnected, or neither.
struct ConnectionsDialogResult
{
    std::optional<NetworkConnectionConfig> Chosen;
    std::optional<QString> DisconnectedId;
    std::optional<QString> TypedPassword;

    bool operator==(const ConnectionsDialogResult&) const = default;
};

// The saved-connections manager: the connections in a tree of groups, a form for one of
// them, and buttons to make, save, delete, connect, disconnect and import them. Every change
// is stored at once through the connection service; the window opens no connection itself.
//
// A stored password is never read back into the form: the password box stays empty with a
// note that one is saved, and saving keeps it unless the user typed a new one, emptied the
// box (Backspace or Delete in it) or ticked Anonymous. Connect hands a typed password to the
// log-in instead of storing it: it is stored once the server accepted it. The box is emptied when the window
// closes. Failures of the service (a settings or secrets file that cannot be written, an
// unreadable import file) are shown in the status line.
class ConnectionsDialog : public QDialog
{
    Q_OBJECT
public:
    // Without a service the tree stays empty and every command does nothing.
    explicit ConnectionsDialog(QWidget* owner = nullptr);
    ConnectionsDialog(std::shared_ptr<IConnectionService> connections, QWidget* owner = nullptr);
    ~ConnectionsDialog() override;

    ConnectionsDialogResult Result() const { return { m_chosen, m_disconnectedId, m_typedPassword }; }
    const std::optional<QString>& DisconnectedId() const { return m_disconnectedId; }
    // The record of the selected connection row; none for nothing or a group.
    std::optional<NetworkConnectionConfig> Selected() const;

    // Rebuilds the tree from the saved list and selects its first connection.
    void Reload();
    void SelectById(const QString& id);
    // The protocol's default port, unless the port box holds a port the user chose.
    void ApplyDefaultPort();
    void ResetFields();
    // A new record from the form; none (with the host message) without a host.
    std::optional<NetworkConnectionConfig> BuildFromForm();
    // Saves the form's record and, with `storeTyped`, a typed password; a cleared box or
    // Anonymous always removes the stored one. None when nothing was saved.
    std::optional<NetworkConnectionConfig> Persist(bool storeTyped = true);
    // Protocol, host, port and user: what makes two records the same connection.
    static QString Signature(const NetworkConnectionConfig& record);

    void SaveForm();
    void ConnectForm();
    void DeleteSelected();
    QFuture<void> DisconnectSelected();
    QFuture<void> BrowseKeyAsync();
    // Reads the source's sessions off the UI thread and saves the new ones; a file source
    // (WinSCP) asks for its file first. Ends when the status line tells the outcome.
    QFuture<void> Import(ImportSource source, const QString& sourceName);

    // ---- named parts ----
    QTreeView* ConnTree() const { return m_tree; }
    QLineEdit* NameBox() const { return m_nameBox; }
    QLineEdit* GroupBox() const { return m_groupBox; }
    QLineEdit* HostBox() const { return m_hostBox; }
    QComboBox* ProtocolBox() const { return m_protocolBox; }
    QLineEdit* PortBox() const { return m_portBox; }
    QCheckBox* AnonBox() const { return m_anonBox; }
    QLineEdit* UserBox() const { return m_userBox; }
    QLineEdit* PassBox() const { return m_passBox; }
    QLabel* PassNote() const { return m_passNote; }
    QLineEdit* KeyBox() const { return m_keyBox; }
    QCheckBox* DriveListBox() const { return m_driveListBox; }
    QLabel* StatusText() const { return m_statusText; }
    QPushButton* ImportButton() const { return m_importButton; }
    QMenu* ImportMenu() const { return m_importMenu; }
    QPushButton* DisconnectButton() const { return m_disconnectButton; }
    QPushButton* ConnectButton() const { return m_connectButton; }
    QPushButton* CloseButton() const { return m_closeButton; }
    QPushButton* NewButton() const { return m_newButton; }
    QPushButton* SaveButton() const { return m_saveButton; }
    QPushButton* DeleteButton() const { return m_deleteButton; }
    QPushButton* BrowseKeyButton() const { return m_browseKeyButton; }

public slots:
    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    enum class PasswordEdit { Untouched, Typed, Cleared };

    void BuildView();
    QWidget* BuildForm();
    void OnTreeSelection();
    void LoadSelectedIntoForm();
    void SetProtocolQuietly(int index);
    void ShowPasswordState(bool saved);
    void SetStatus(const QString& text);
    QString L(const char* key, const char* fallback) const;
    QFuture<void> ImportFrom(ImportSource source, const QString& sourceName, const std::optional<QString>& file);
    // "Left out: name (reason); …." for the sessions an import did not take.
    QString LeftOutText(const QList<SkippedSession>& skipped) const;

    std::shared_ptr<IConnectionService> m_connections;
    std::shared_ptr<ILocalizationService> m_localization;
    QStandardItemModel* m_model = nullptr;
    std::optional<NetworkConnectionConfig> m_chosen;
    std::optional<QString> m_disconnectedId;
    std::optional<QString> m_typedPassword;
    PasswordEdit m_passEdit = PasswordEdit::Untouched;
    bool m_hasSavedPassword = false;
    bool m_loadingForm = false;

    QTreeView* m_tree = nullptr;
    QLineEdit* m_nameBox = nullptr;
    QLineEdit* m_groupBox = nullptr;
    QLineEdit* m_hostBox = nullptr;
    QComboBox* m_protocolBox = nullptr;
    QLineEdit* m_portBox = nullptr;
    QCheckBox* m_anonBox = nullptr;
    QLineEdit* m_userBox = nullptr;
    QLabel* m_passLabel = nullptr;
    QLineEdit* m_passBox = nullptr;
    QLabel* m_passNote = nullptr;
    QLabel* m_keyLabel = nullptr;
    QLineEdit* m_keyBox = nullptr;
    QLabel* m_keyNote = nullptr;
    QCheckBox* m_driveListBox = nullptr;
    QLabel* m_statusText = nullptr;
    QPushButton* m_importButton = nullptr;
    QMenu* m_importMenu = nullptr;
    QPushButton* m_disconnectButton = nullptr;
    QPushButton* m_connectButton = nullptr;
    QPushButton* m_closeButton = nullptr;
    QPushButton* m_newButton = nullptr;
    QPushButton* m_saveButton = nullptr;
    QPushButton* m_deleteButton = nullptr;
    QPushButton* m_browseKeyButton = nullptr;
};

} // namespace Norvane
