/*
 * Edits the saved server connections, imports sessions from other programs, and answers which
 * connection to open or which one was disconnected. Reload rebuilds the tree from the service and
 * selects a row; the selection change fills the form, and BuildFromForm turns the form back into a
 * record that Persist saves. Whether a record is updated or created depends on the tree's
 * selection. The password box never shows a stored password: an edit state and a "saved" flag tell
 * Persist whether to keep, replace or remove it. Closing runs through done, which empties the
 * password box and drops the answers that do not apply.
 */
#include "Norvane.Desktop/Dialogs/ConnectionsDialog.h"

#include "Norvane.App/Localization/LocalizationExtensions.h"
#include "Norvane.App/Mvvm/ModelContinuation.h"
#include "Norvane.Core/Connections/ConnectionHost.h"
#include "Norvane.Core/Connections/IConnectionService.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/Import/ConnectionImportService.h"
#include "Norvane.Core/Import/ImportedConnectionSaver.h"
#include "Norvane.Core/NameComparer.h"
#include "Norvane.Core/Security/InMemorySecretStore.h"
#include "Norvane.Core/Threading.h"
#include "Norvane.Desktop/Dialogs/DialogRows.h"
#include "Norvane.Desktop/Localization/LocalizationProxy.h"
#include "Norvane.Desktop/Themes/ThemeResources.h"
#include "Norvane.Desktop/Views/FilePicker.h"
#include "Norvane.Desktop/Views/PlainToolTip.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>

namespace Norvane {

namespace {

// The position in this array is the protocol index used throughout: by the combo box,
// ProtocolIndex, DefaultPort and BuildFromForm. A new or moved entry needs the cases in
// DefaultPort and the range check in BuildFromForm changed with it.
const char* const kProtocols[] = { "ftp", "ftps", "sftp", "webdav", "webdavs" };

// IdRole holds the connection's id on a row but the group's name on a group node, so KindRole has
// to be checked before it is used as an id.
enum Role {
    KindRole = Qt::UserRole + 1,
    IdRole,
    SummaryRole,
};
// Starts at 1 because missing data reads as 0, which is then neither kind.
enum Kind { GroupKind = 1, RowKind = 2 };

// Case is ignored without regard to the user's locale. "SFTP" gives 2; index 0 needs no
// comparison, since it is also the answer for a missing or unknown protocol.
int ProtocolIndex(const std::optional<QString>& protocol)
{
    const QString p = QLocale::c().toLower(protocol.value_or(QString()));
    for (int i = 1; i < int(std::size(kProtocols)); ++i) {
        if (p == QLatin1String(kProtocols[i]))
            return i;
    }
    return 0;
}

// "ftp" and "ftps" share the default case, which also covers -1, the index of a combo box with no
// current item.
int DefaultPort(int protocolIndex)
{
    switch (protocolIndex) {
    case 2:
        return 22;
    case 3:
        return 80;
    case 4:
        return 443;
    default:
        return 21;
    }
}

QString Summary(const NetworkConnectionConfig& record)
{
    const QString user = record.Anonymous ? QStringLiteral("anonymous") : record.Username.value_or(QString());
    return record.Protocol.value_or(QString()) + QStringLiteral("://") + user + QLatin1Char('@')
        + record.Host.value_or(QString()) + QLatin1Char(':') + QString::number(record.Port);
}

QString Trimmed(const QLineEdit* box)
{
    return box->text().trimmed();
}

// A row of the tree: its name over its summary; a group: its header, semi-bold.
class ConnectionRowDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The heights must agree with paint: a connection row is the two text lines plus 6 pixels, of
    // which paint leaves 3 above the name and so 3 below the summary. The view uses the full row
    // width, which is why texts are cut to the painted area and not to this width of 100.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QFontMetrics name(NameFont(option.font));
        if (index.data(KindRole).toInt() == GroupKind)
            return { 100, name.height() + 4 };
        return { 100, name.height() + QFontMetrics(SummaryFont(option.font)).height() + 6 };
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        // The style draws the background and the selection only; with the text left in, the name
        // would appear twice, once in the style's own layout.
        background.text.clear();
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : nullptr;
        if (style)
            style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);
        const ThemeResources& theme = ThemeResources::Instance();
        const QColor primary = theme.Color(QStringLiteral("Brush.Text.Primary"));
        const QColor secondary = theme.Color(QStringLiteral("Brush.Text.Secondary"));
        // The view hands the same painter to the next row, so font and pen changes must not leak
        // out.
        painter->save();
        const QRect area = option.rect.adjusted(2, 0, -2, 0);
        const QFont nameFont = NameFont(option.font);
        const QFontMetrics nameMetrics(nameFont);
        painter->setFont(nameFont);
        painter->setPen(primary);
        const QString name = index.data(Qt::DisplayRole).toString();
        if (index.data(KindRole).toInt() == GroupKind) {
            painter->drawText(
                area, Qt::AlignVCenter | Qt::AlignLeft, nameMetrics.elidedText(name, Qt::ElideRight, area.width()));
        } else {
            QRect line = area.adjusted(0, 3, 0, 0);
            line.setHeight(nameMetrics.height());
            painter->drawText(line, Qt::AlignLeft, nameMetrics.elidedText(name, Qt::ElideRight, line.width()));
            const QFont summaryFont = SummaryFont(option.font);
            const QFontMetrics summaryMetrics(summaryFont);
            // Moves down by the height of the name line, so the summary starts right below it.
            line.translate(0, nameMetrics.height());
            line.setHeight(summaryMetrics.height());
            painter->setFont(summaryFont);
            painter->setPen(secondary);
            painter->drawText(line, Qt::AlignLeft,
                summaryMetrics.elidedText(index.data(SummaryRole).toString(), Qt::ElideRight, line.width()));
        }
        painter->restore();
    }

private:
    static QFont NameFont(QFont font)
    {
        font.setWeight(QFont::DemiBold);
        return font;
    }
    static QFont SummaryFont(QFont font)
    {
        font.setPixelSize(11);
        return font;
    }
};

// A one-line label that cuts its text with an ellipsis instead of widening the window;
// text() keeps the whole text.
class ElidedLabel final : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QRect area = contentsRect();
        painter.setPen(palette().color(foregroundRole()));
        painter.drawText(
            area, Qt::AlignVCenter | Qt::AlignLeft, fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
    }
};

QLabel* FieldLabel(const char* key, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setProperty("themeRole", QStringLiteral("secondary"));
    TrBinding::Bind(label, "text", QString::fromLatin1(key));
    return label;
}

QLabel* Note(const char* objectName, QWidget* parent)
{
    auto* note = new QLabel(parent);
    note->setObjectName(QString::fromLatin1(objectName));
    note->setProperty("themeRole", QStringLiteral("secondary"));
    note->setWordWrap(true);
    QFont font = note->font();
    font.setPixelSize(11);
    note->setFont(font);
    return note;
}

QLineEdit* Box(const char* objectName, QWidget* parent)
{
    auto* box = new QLineEdit(parent);
    box->setObjectName(QString::fromLatin1(objectName));
    return box;
}

// A label over its control.
QVBoxLayout* Field(const char* key, QWidget* control, QWidget* parent)
{
    auto* column = new QVBoxLayout();
    column->setSpacing(6);
    column->addWidget(FieldLabel(key, parent));
    column->addWidget(control);
    return column;
}

// What one import read: the sessions it can take and the ones it left out.
struct ImportRead
{
    QList<ImportedConnection> Found;
    QList<SkippedSession> Skipped;
};

} // namespace

ConnectionsDialog::ConnectionsDialog(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    // The window deletes itself when it closes, so work still running at that time must not count
    // on it being there.
    setAttribute(Qt::WA_DeleteOnClose);
    if (LocalizationProxy* proxy = LocalizationProxy::Instance())
        m_localization = proxy->Service();
    // The order matters: the form takes a translated text while it is built, so the localization
    // comes first, and ResetFields writes to widgets that BuildView creates.
    BuildView();
    ResetFields();
}

ConnectionsDialog::ConnectionsDialog(std::shared_ptr<IConnectionService> connections, QWidget* owner)
    : ConnectionsDialog(owner)
{
    // The delegated constructor has already run with no service, so the view is complete and empty
    // here. Without a service it stays that way, and Persist, Selected and Import do nothing.
    m_connections = std::move(connections);
    if (!m_connections)
        return;
    // The kind of secret store decides what the note promises about passwords; the session text
    // set by BuildForm is replaced or confirmed here.
    if (dynamic_cast<InMemorySecretStore*>(m_connections->Secrets().get()))
        m_passNote->setText(L("conn.passSession", "Passwords are kept for this session only (not written to disk)."));
    else
        m_passNote->setText(L("conn.passDpapi",
            "Passwords are saved encrypted, with a key kept in your user data folder (never beside the settings)."));
    Reload();
}

ConnectionsDialog::~ConnectionsDialog() = default;

QString ConnectionsDialog::L(const char* key, const char* fallback) const
{
    // Looks the text up at the moment of the call; texts that are bound with TrBinding do not pass
    // through here.
    return Tr(m_localization, QString::fromLatin1(key), QString::fromUtf8(fallback));
}

// ---- view ----

void ConnectionsDialog::BuildView()
{
    QVBoxLayout* outer = BeginManagerWindow(
        this, "ConnectionsDialog", "action.net.connections", "conn.header", QSize(720, 600), QSize(640, 480), 14, 0);

    auto* body = new QHBoxLayout();
    body->setContentsMargins(0, 8, 0, 0);
    body->setSpacing(0);
    auto* left = new QWidget(this);
    left->setFixedWidth(230);
    auto* leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    leftColumn->setSpacing(6);
    m_model = new QStandardItemModel(this);
    m_tree = new QTreeView(left);
    m_tree->setObjectName(QStringLiteral("ConnTree"));
    m_tree->setModel(m_model);
    m_tree->setHeaderHidden(true);
    m_tree->setRootIsDecorated(false);
    // Groups cannot be folded: no expander, no double click, and Reload expands all nodes after
    // filling the tree.
    m_tree->setItemsExpandable(false);
    m_tree->setExpandsOnDoubleClick(false);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    // The view does not take ownership of its delegate, hence the tree as its parent.
    m_tree->setItemDelegate(new ConnectionRowDelegate(m_tree));
    m_tree->setIndentation(12);
    // Must follow setModel, which gives the view a new selection model; an earlier connection
    // would listen to the wrong one.
    connect(m_tree->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { OnTreeSelection(); });
    leftColumn->addWidget(m_tree, 1);
    auto* listButtons = new QHBoxLayout();
    listButtons->setSpacing(6);
    m_newButton = KeyButton(left, "NewButton", "conn.new", 0);
    m_saveButton = KeyButton(left, "SaveButton", "common.save", 0);
    m_deleteButton = KeyButton(left, "DeleteButton", "common.delete", 0);
    for (QPushButton* b : { m_newButton, m_saveButton, m_deleteButton }) {
        b->setStyleSheet(QStringLiteral("QPushButton { padding: 4px 6px; }"));
        listButtons->addWidget(b);
    }
    listButtons->addStretch(1);
    leftColumn->addLayout(listButtons);
    body->addWidget(left);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("FormScroll"));
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setFrameShape(QFrame::NoFrame);
    // The selector names the widget "Form" that BuildForm creates, so renaming it there brings its
    // own background back.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget#Form { background: transparent; "
                                         "border: none; }"));
    // BuildForm also creates the key browse button that is connected at the end of this method, so
    // it has to run before that.
    scroll->setWidget(BuildForm());
    body->addSpacing(12);
    body->addWidget(scroll, 1);
    outer->addLayout(body, 1);

    auto* buttons = new QGridLayout();
    buttons->setContentsMargins(0, 10, 0, 0);
    buttons->setHorizontalSpacing(8);
    m_importButton = KeyButton(this, "ImportButton", "conn.import", 92);
    m_importMenu = new QMenu(m_importButton);
    m_importMenu->setObjectName(QStringLiteral("ImportMenu"));
    // The header is both the menu text and the program name that the import's status messages
    // show. The array is local, so the menu handlers capture copies of its values.
    const struct
    {
        const char* Header;
        ImportSource Source;
    } sources[] = { { "WinSCP", ImportSource::WinScp }, { "PuTTY", ImportSource::Putty },
        { "FileZilla", ImportSource::FileZilla } };
    for (const auto& source : sources) {
        QAction* item = m_importMenu->addAction(QString::fromLatin1(source.Header));
        const QString name = QString::fromLatin1(source.Header);
        const ImportSource which = source.Source;
        connect(item, &QAction::triggered, this, [this, which, name] { Import(which, name); });
    }
    // With a menu set, a click opens it; the button therefore has no clicked handler.
    m_importButton->setMenu(m_importMenu);
    m_statusText = new ElidedLabel(this);
    m_statusText->setObjectName(QStringLiteral("StatusText"));
    m_statusText->setProperty("themeRole", QStringLiteral("secondary"));
    // The label keeps the width hint of its full text, so that hint is ignored: a long status is
    // cut with an ellipsis, while the column stretch gives the label the room that is left.
    m_statusText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_disconnectButton = KeyButton(this, "DisconnectButton", "conn.disconnect", 92);
    m_connectButton = KeyButton(this, "ConnectButton", "conn.connect", 92);
    m_closeButton = KeyButton(this, "CloseButton", "common.close", 72);
    buttons->addWidget(m_importButton, 0, 0);
    buttons->addWidget(m_statusText, 0, 1);
    buttons->addWidget(m_disconnectButton, 0, 2);
    buttons->addWidget(m_connectButton, 0, 3);
    buttons->addWidget(m_closeButton, 0, 4);
    buttons->setColumnStretch(1, 1);
    outer->addLayout(buttons);

    connect(m_newButton, &QPushButton::clicked, this, [this] {
        // An empty selection is what makes the next save create a record instead of updating one.
        // OnTreeSelection does nothing for an empty selection, so the form is reset explicitly.
        m_tree->clearSelection();
        m_tree->setCurrentIndex(QModelIndex());
        ResetFields();
    });
    connect(m_saveButton, &QPushButton::clicked, this, &ConnectionsDialog::SaveForm);
    connect(m_deleteButton, &QPushButton::clicked, this, &ConnectionsDialog::DeleteSelected);
    connect(m_connectButton, &QPushButton::clicked, this, &ConnectionsDialog::ConnectForm);
    connect(m_disconnectButton, &QPushButton::clicked, this, [this] { DisconnectSelected(); });
    connect(m_closeButton, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    connect(m_browseKeyButton, &QPushButton::clicked, this, [this] { BrowseKeyAsync(); });
}

QWidget* ConnectionsDialog::BuildForm()
{
    auto* form = new QWidget(this);
    form->setObjectName(QStringLiteral("Form"));
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 4, 0);
    column->setSpacing(8);

    auto* names = new QGridLayout();
    names->setHorizontalSpacing(8);
    m_nameBox = Box("NameBox", form);
    m_groupBox = Box("GroupBox", form);
    names->addLayout(Field("col.name", m_nameBox, form), 0, 0);
    names->addLayout(Field("conn.group", m_groupBox, form), 0, 1);
    names->setColumnStretch(0, 1);
    names->setColumnStretch(1, 1);
    column->addLayout(names);

    auto* server = new QGridLayout();
    server->setHorizontalSpacing(8);
    m_hostBox = Box("HostBox", form);
    m_protocolBox = new QComboBox(form);
    m_protocolBox->setObjectName(QStringLiteral("ProtocolBox"));
    m_protocolBox->setMinimumWidth(90);
    // Added in array order, so the combo box index can be used directly as the protocol index.
    for (const char* protocol : kProtocols)
        m_protocolBox->addItem(QString::fromLatin1(protocol));
    m_portBox = Box("PortBox", form);
    m_portBox->setFixedWidth(90);
    server->addLayout(Field("conn.host", m_hostBox, form), 0, 0);
    server->addLayout(Field("conn.protocol", m_protocolBox, form), 0, 1);
    server->addLayout(Field("conn.port", m_portBox, form), 0, 2);
    server->setColumnStretch(0, 1);
    column->addLayout(server);
    // Connected after the items are in: adding the first item changes the current index, and the
    // handler would then reach for the port box before it exists.
    connect(m_protocolBox, &QComboBox::currentIndexChanged, this, [this] {
        // Filling the form from a record keeps the record's port (an SFTP server on 443
        // stays on 443); only the user's choice of protocol suggests its default.
        if (!m_loadingForm)
            ApplyDefaultPort();
    });

    m_anonBox = new QCheckBox(form);
    m_anonBox->setObjectName(QStringLiteral("AnonBox"));
    TrBinding::Bind(m_anonBox, "text", QStringLiteral("conn.anonymous"));
    column->addWidget(m_anonBox);

    m_userBox = Box("UserBox", form);
    column->addLayout(Field("conn.username", m_userBox, form));

    m_passLabel = FieldLabel("conn.password", form);
    m_passLabel->setObjectName(QStringLiteral("PassLabel"));
    column->addWidget(m_passLabel);
    m_passBox = Box("PassBox", form);
    m_passBox->setEchoMode(QLineEdit::Password);
    m_passBox->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
    // Asks input methods to treat the text as hidden and to offer no predictions or automatic
    // capitals.
    m_passBox->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    m_passBox->installEventFilter(this);
    // textEdited reports the user's typing only, so the setText calls that load or reset the form
    // leave the edit state alone. Typing "ab" and deleting both letters ends as Cleared, not
    // Untouched, and a save then removes the stored password.
    connect(m_passBox, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_passEdit = text.isEmpty() ? PasswordEdit::Cleared : PasswordEdit::Typed;
        if (m_passEdit == PasswordEdit::Cleared)
            ShowPasswordState(m_hasSavedPassword);
    });
    column->addWidget(m_passBox);
    m_passNote = Note("PassNote", form);
    m_passNote->setText(L("conn.passSession", "Passwords are kept for this session only (not written to disk)."));
    column->addWidget(m_passNote);

    m_keyLabel = FieldLabel("conn.privateKey", form);
    m_keyLabel->setObjectName(QStringLiteral("KeyLabel"));
    column->addWidget(m_keyLabel);
    auto* keyRow = new QGridLayout();
    keyRow->setHorizontalSpacing(6);
    m_keyBox = Box("KeyBox", form);
    m_browseKeyButton = KeyButton(form, "BrowseKeyButton", "conn.browseKey", 0);
    keyRow->addWidget(m_keyBox, 0, 0);
    keyRow->addWidget(m_browseKeyButton, 0, 1);
    keyRow->setColumnStretch(0, 1);
    column->addLayout(keyRow);
    m_keyNote = Note("KeyNote", form);
    TrBinding::Bind(m_keyNote, "text", QStringLiteral("conn.keyNote"));
    column->addWidget(m_keyNote);

    m_driveListBox = new QCheckBox(form);
    m_driveListBox->setObjectName(QStringLiteral("DriveListBox"));
    TrBinding::Bind(m_driveListBox, "text", QStringLiteral("conn.showInDriveList"));
    column->addSpacing(4);
    column->addWidget(m_driveListBox);
    column->addStretch(1);
    return form;
}

// ---- tree ----

void ConnectionsDialog::Reload()
{
    // The tree is rebuilt from nothing, so model indexes taken before this call are no longer
    // valid; callers find a row again through its id.
    m_model->clear();
    if (!m_connections) {
        ResetFields();
        return;
    }
    struct Group
    {
        QString Name;
        QList<NetworkConnectionConfig> Rows;
    };
    QList<Group> groups;
    QList<NetworkConnectionConfig> ungrouped;
    for (const NetworkConnectionConfig& record : m_connections->Connections()) {
        // Groups are compared trimmed and without case: "Work" and " work " form one group, shown
        // in the spelling met first. A blank group name counts as no group.
        const QString key = record.Group.value_or(QString()).trimmed();
        if (key.isEmpty()) {
            ungrouped.append(record);
            continue;
        }
        auto found = std::find_if(
            groups.begin(), groups.end(), [&](const Group& g) { return EqualsOrdinalIgnoreCase(g.Name, key); });
        if (found == groups.end())
            groups.append(Group { key, { record } });
        else
            found->Rows.append(record);
    }
    std::stable_sort(groups.begin(), groups.end(),
        [](const Group& a, const Group& b) { return CompareOrdinalIgnoreCase(a.Name, b.Name) < 0; });
    // Connections of the same name keep the order the service gave them.
    std::stable_sort(ungrouped.begin(), ungrouped.end(), [](const auto& a, const auto& b) {
        return CompareOrdinalIgnoreCase(a.Name.value_or(QString()), b.Name.value_or(QString())) < 0;
    });

    const auto rowItem = [](const NetworkConnectionConfig& record) {
        auto* item = new QStandardItem(record.Name.value_or(QString()));
        item->setData(RowKind, KindRole);
        // The id is what ties a row to its record; the record itself is looked up in the service
        // when it is needed.
        item->setData(record.Id.value_or(QString()), IdRole);
        item->setData(Summary(record), SummaryRole);
        // Host and user are free text, so the tooltip must not read them as markup.
        item->setToolTip(PlainToolTip(Summary(record)));
        return item;
    };
    for (const Group& group : groups) {
        auto* node = new QStandardItem(QString::fromUtf8("\U0001F4C1 ") + group.Name);
        node->setData(GroupKind, KindRole);
        // Selecting the group later puts this name into the form's group box.
        node->setData(group.Name, IdRole);
        // Rows inside a group stay in the service's order; only the groups and the ungrouped rows
        // are sorted.
        for (const NetworkConnectionConfig& record : group.Rows)
            node->appendRow(rowItem(record));
        m_model->appendRow(node);
    }
    for (const NetworkConnectionConfig& record : ungrouped)
        m_model->appendRow(rowItem(record));
    m_tree->expandAll();

    // All group nodes precede the ungrouped rows: the first row in root order.
    QModelIndex first;
    // Stops at the first connection: with groups "A" and "B" it is the first row of "A"; without
    // groups it is the first ungrouped row.
    for (int i = 0; i < m_model->rowCount() && !first.isValid(); ++i) {
        const QModelIndex root = m_model->index(i, 0);
        if (root.data(KindRole).toInt() == RowKind)
            first = root;
        else if (m_model->rowCount(root) > 0)
            first = m_model->index(0, 0, root);
    }
    if (first.isValid()) {
        // In single selection mode this also selects the row, and the selection change loads it
        // into the form.
        m_tree->setCurrentIndex(first);
    } else {
        m_tree->clearSelection();
        // With no connection left no selection change fills the form, so the old values have to be
        // cleared here.
        ResetFields();
    }
}

void ConnectionsDialog::SelectById(const QString& id)
{
    // The search covers the rows inside groups and asks for all hits (-1), because a group node
    // whose name equals the id would match too.
    const QModelIndexList found = m_model->match(
        m_model->index(0, 0), IdRole, id, -1, Qt::MatchExactly | Qt::MatchCaseSensitive | Qt::MatchRecursive);
    for (const QModelIndex& index : found) {
        // Skips such group nodes. When no connection has the id, the selection stays as it was.
        if (index.data(KindRole).toInt() == RowKind) {
            m_tree->setCurrentIndex(index);
            return;
        }
    }
}

// Reads the record from the service on each call, so it reflects the latest save and not what the
// tree was filled with. The result is none for no selection, for a group and for an id the service
// no longer has.
std::optional<NetworkConnectionConfig> ConnectionsDialog::Selected() const
{
    if (!m_connections)
        return std::nullopt;
    const QModelIndexList selected = m_tree->selectionModel()->selectedIndexes();
    if (selected.isEmpty() || selected.first().data(KindRole).toInt() != RowKind)
        return std::nullopt;
    const QString id = selected.first().data(IdRole).toString();
    for (const NetworkConnectionConfig& record : m_connections->Connections()) {
        if (record.Id.value_or(QString()) == id)
            return record;
    }
    return std::nullopt;
}

void ConnectionsDialog::OnTreeSelection()
{
    const QModelIndexList selected = m_tree->selectionModel()->selectedIndexes();
    // Whoever clears the selection resets the form too, so nothing is done here.
    if (selected.isEmpty())
        return;
    if (selected.first().data(KindRole).toInt() == RowKind) {
        LoadSelectedIntoForm();
        return;
    }
    // A group starts a new connection inside it: the form is empty but for the group name, and as
    // no connection is selected, saving creates a record.
    ResetFields();
    m_groupBox->setText(selected.first().data(IdRole).toString());
}

// ---- form ----

void ConnectionsDialog::SetProtocolQuietly(int index)
{
    // The index change is signalled while setCurrentIndex runs, so the flag has to be set around
    // just this call; the handler sees it and leaves the port alone.
    m_loadingForm = true;
    m_protocolBox->setCurrentIndex(index);
    m_loadingForm = false;
}

// The hint shows only while the box is empty. It tells apart a saved password that will be kept
// and one that the next save removes; with nothing saved there is no hint, even after Cleared.
// Call it after setting the edit state, which it reads.
void ConnectionsDialog::ShowPasswordState(bool saved)
{
    if (m_passEdit == PasswordEdit::Cleared && saved)
        m_passBox->setPlaceholderText(L("conn.passWillRemove", "The saved password is removed when you save."));
    else if (saved)
        m_passBox->setPlaceholderText(L("conn.passSaved",
            "A password is saved. Type a new one to replace it; Backspace in the empty box removes it."));
    else
        m_passBox->setPlaceholderText(QString());
}

void ConnectionsDialog::LoadSelectedIntoForm()
{
    const std::optional<NetworkConnectionConfig> record = Selected();
    if (!record)
        return;
    m_nameBox->setText(record->Name.value_or(QString()));
    m_groupBox->setText(record->Group.value_or(QString()));
    m_hostBox->setText(record->Host.value_or(QString()));
    m_portBox->setText(QString::number(record->Port));
    m_userBox->setText(record->Username.value_or(QString()));
    m_anonBox->setChecked(record->Anonymous);
    SetProtocolQuietly(ProtocolIndex(record->Protocol));
    // The stored password stays in the store: the box only says that there is one.
    m_passBox->setText(QString());
    // Untouched means that a save keeps what the store holds, although the box is empty.
    m_passEdit = PasswordEdit::Untouched;
    // Set before the read, so a store that throws leaves the form as if no password were saved.
    m_hasSavedPassword = false;
    try {
        // Only whether a password exists is kept; the value itself is dropped at once.
        m_hasSavedPassword = !m_connections->StoredPassword(*record).value_or(QString()).isEmpty();
    } catch (const NorvaneError& e) {
        SetStatus(e.Message());
    }
    ShowPasswordState(m_hasSavedPassword);
    m_keyBox->setText(record->PrivateKeyPath.value_or(QString()));
    m_driveListBox->setChecked(record->ShowInDriveList);
    const bool connected = m_connections->IsConnected(record->Id.value_or(QString()));
    // Disconnect is offered only while this connection has a live session.
    m_disconnectButton->setEnabled(connected);
    SetStatus(connected ? L("conn.connected", "Connected.") : QString());
}

void ConnectionsDialog::ApplyDefaultPort()
{
    // A port counts as the user's own only if it is not one of the four defaults. Switching to
    // "sftp" turns "21" into "22" and leaves "2222" alone; "443" is replaced too, even if it was
    // typed on purpose.
    const QString port = m_portBox->text().trimmed();
    static const QStringList defaults { QStringLiteral("21"), QStringLiteral("22"), QStringLiteral("80"),
        QStringLiteral("443") };
    if (port.isEmpty() || defaults.contains(port))
        m_portBox->setText(QString::number(DefaultPort(m_protocolBox->currentIndex())));
}

// Prepares the form for a new connection. It leaves the tree and the status line as they are, so
// callers who want the selection gone must clear it themselves.
void ConnectionsDialog::ResetFields()
{
    for (QLineEdit* box : { m_nameBox, m_groupBox, m_hostBox, m_userBox, m_passBox, m_keyBox })
        box->setText(QString());
    m_portBox->setText(QStringLiteral("21"));
    m_anonBox->setChecked(false);
    m_driveListBox->setChecked(false);
    SetProtocolQuietly(0);
    m_passEdit = PasswordEdit::Untouched;
    m_hasSavedPassword = false;
    ShowPasswordState(false);
    // An unsaved connection has no session to end.
    m_disconnectButton->setEnabled(false);
}

void ConnectionsDialog::SetStatus(const QString& text)
{
    m_statusText->setText(text);
    // A server shapes its own error text: never markup.
    m_statusText->setToolTip(PlainToolTip(text));
}

// Checks the host before anything else and answers none, with the reason in the status line, when
// it cannot be used. The other fields have fallbacks and do not stop a save.
std::optional<NetworkConnectionConfig> ConnectionsDialog::BuildFromForm()
{
    const QString host = Trimmed(m_hostBox);
    if (host.isEmpty()) {
        SetStatus(L("conn.hostRequired", "Host is required."));
        return std::nullopt;
    }
    // "user@host" or "host:port" here would send the log-in to another server than shown.
    if (!IsValidConnectionHost(host)) {
        SetStatus(L("conn.hostInvalid",
            "The host must be a host name or an address only: no user, port, path or blanks (the port has its own "
            "box)."));
        return std::nullopt;
    }
    NetworkConnectionConfig record;
    const std::optional<NetworkConnectionConfig> selected = Selected();
    // The selected record's id makes the save an update. Otherwise a random id is made, written as
    // 32 hex digits without braces or dashes.
    record.Id = selected ? selected->Id : QUuid::createUuid().toString(QUuid::Id128);
    const QString name = Trimmed(m_nameBox);
    // A connection without a name takes its host's: host "nas.local" and an empty name box give
    // "nas.local".
    record.Name = name.isEmpty() ? host : name;
    record.Group = Trimmed(m_groupBox);
    const int protocol = m_protocolBox->currentIndex();
    // The index is -1 when the combo box has no current item; the range check turns that into
    // "ftp" instead of reading outside the array.
    record.Protocol = QString::fromLatin1(kProtocols[protocol >= 0 && protocol < 5 ? protocol : 0]);
    record.Host = host;
    bool parsed = false;
    const int port = QLocale().toInt(Trimmed(m_portBox), &parsed);
    // Blank, unreadable and non-positive ports become 21: "abc" and "0" both do.
    record.Port = parsed && port > 0 ? port : 21;
    record.Username = Trimmed(m_userBox);
    record.Anonymous = m_anonBox->isChecked();
    record.PrivateKeyPath = Trimmed(m_keyBox);
    record.ShowInDriveList = m_driveListBox->isChecked();
    return record;
}

// Saves the form and then settles the password: removed for an anonymous log-in or a cleared box,
// stored when typed and `storeTyped` is true, otherwise left alone. None means that nothing may
// follow; the reason is in the status line when the form or the service refused.
std::optional<NetworkConnectionConfig> ConnectionsDialog::Persist(bool storeTyped)
{
    if (!m_connections)
        return std::nullopt;
    std::optional<NetworkConnectionConfig> record = BuildFromForm();
    if (!record)
        return std::nullopt;
    try {
        // The record is saved before its password, so when only the password step fails the record
        // stays saved although the answer is none.
        m_connections->Save(*record);
        // The password is bound to this record's server: an untouched box keeps the stored
        // one (which no longer applies once protocol, host, port or user changed).
        if (m_anonBox->isChecked() || m_passEdit == PasswordEdit::Cleared)
            m_connections->StorePassword(*record, std::nullopt);
        else if (m_passEdit == PasswordEdit::Typed && storeTyped)
            m_connections->StorePassword(*record, m_passBox->text());
    } catch (const NorvaneError& e) {
        SetStatus(e.Message());
        return std::nullopt;
    }
    return record;
}

QString ConnectionsDialog::Signature(const NetworkConnectionConfig& record)
{
    // Uses the importer's own rule, so the two cannot drift apart.
    return ImportedConnectionSaver::Signature(record);
}

// ---- commands ----

void ConnectionsDialog::SaveForm()
{
    const std::optional<NetworkConnectionConfig> record = Persist();
    // A refused save leaves the form as typed, to be corrected.
    if (!record)
        return;
    // Reload selects the first connection, so the saved one has to be selected again by its id.
    Reload();
    SelectById(record->Id.value_or(QString()));
    // Comes last because loading a record into the form writes a status of its own.
    SetStatus(L("conn.saved", "Saved."));
}

void ConnectionsDialog::ConnectForm()
{
    // A typed password is not stored before the server has accepted it: a mistyped or
    // refused one would stay stored and be sent again.
    const std::optional<NetworkConnectionConfig> record = Persist(false);
    // The window stays open when the form cannot be saved, with the reason on show.
    if (!record)
        return;
    m_chosen = record;
    // The password was not stored, so it is handed on beside the record. It is copied before done,
    // which empties the box.
    if (!m_anonBox->isChecked() && m_passEdit == PasswordEdit::Typed && !m_passBox->text().isEmpty())
        m_typedPassword = m_passBox->text();
    done(QDialog::Accepted);
}

void ConnectionsDialog::DeleteSelected()
{
    const std::optional<NetworkConnectionConfig> record = Selected();
    if (!record)
        return;
    // The record and its password go now; the sessions close in the background. A failed
    // settings save keeps the record and ends the future with the reason.
    QFuture<void> removal;
    // An exception thrown by the call itself is turned into a failed future, so both kinds of
    // failure reach the same report.
    try {
        removal = m_connections->RemoveAsync(record->Id.value_or(QString()));
    } catch (const NorvaneError&) {
        removal = FailedFuture<void>(std::current_exception());
    }
    // Runs before the report: selecting the next connection rewrites the status line and would
    // wipe out the error.
    Reload();
    const auto report = [this](QFuture<void> done) {
        try {
            // The future has finished by now, so this does not block; it is called because it
            // rethrows the failure the future holds.
            done.waitForFinished();
        } catch (const NorvaneError& e) {
            SetStatus(e.Message());
        }
    };
    // A refused settings write is known at once; closing sessions is not waited for.
    if (removal.isFinished())
        report(removal);
    else
        ThenOn(this, removal, report);
}

QFuture<void> ConnectionsDialog::DisconnectSelected()
{
    const std::optional<NetworkConnectionConfig> record = Selected();
    if (!record)
        return QtFuture::makeReadyFuture();
    // Kept by value, because the selection can change before the session has closed.
    const QString id = record->Id.value_or(QString());
    // Prevents a second request while the first one is running.
    m_disconnectButton->setEnabled(false);
    QFuture<void> disconnect;
    try {
        disconnect = m_connections->DisconnectAsync(id);
    } catch (const NorvaneError&) {
        disconnect = FailedFuture<void>(std::current_exception());
    }
    return ThenOn(this, disconnect, [this, id](QFuture<void> done) {
        try {
            done.waitForFinished();
        } catch (const NorvaneError& e) {
            SetStatus(e.Message());
            // After a failure the session may still be there, so the user can try again; the
            // window stays open.
            m_disconnectButton->setEnabled(true);
            return;
        }
        m_chosen.reset();
        // Tells whoever reads the answers which session ended. No connection is chosen, so the
        // window closes as rejected.
        m_disconnectedId = id;
        // The parameter `done` hides the method of the same name, hence the explicit this.
        this->done(QDialog::Rejected);
    });
}

QFuture<void> ConnectionsDialog::BrowseKeyAsync()
{
    FilePickerRequest request;
    request.Mode = FilePickerMode::OpenFile;
    request.Title = L("conn.privateKey", "Private key");
    // A cancelled picker gives no path and leaves the box as it was. Only the path is put in the
    // form; the key file is not read here.
    return ThenOn(this, FilePicker::Current().PickAsync(this, request), [this](const std::optional<QString>& path) {
        if (path && !path->isEmpty())
            m_keyBox->setText(*path);
    });
}

QFuture<void> ConnectionsDialog::Import(ImportSource source, const QString& sourceName)
{
    if (!m_connections)
        return QtFuture::makeReadyFuture();
    // The other sources are read without asking the user for a file.
    if (source != ImportSource::WinScp)
        return ImportFrom(source, sourceName, std::nullopt);
    // WinSCP keeps no sessions of its own on this system: its INI file comes from the user.
    FilePickerRequest request;
    request.Mode = FilePickerMode::OpenFile;
    request.Title = L("conn.importWinScpTitle", "WinSCP sessions file (WinSCP.ini)");
    request.NameFilters = QStringList { QStringLiteral("WinSCP (*.ini)"), QStringLiteral("* (*)") };
    return ThenOn(this, FilePicker::Current().PickAsync(this, request),
        [this, source, sourceName](const std::optional<QString>& path) -> QFuture<void> {
            // Cancelling the picker ends the import quietly, with the status line unchanged.
            if (!path || path->isEmpty())
                return QtFuture::makeReadyFuture();
            // The continuation returns a future of its own; unwrap below joins the two, so the
            // caller's future ends when the import has ended and not when the file was picked.
            return ImportFrom(source, sourceName, path);
        })
        .unwrap();
}

QFuture<void> ConnectionsDialog::ImportFrom(
    ImportSource source, const QString& sourceName, const std::optional<QString>& file)
{
    // One import at a time: the button comes back only when the reading has ended.
    m_importButton->setEnabled(false);
    // The files are read on the pool: a slow or large one never holds up the window.
    QFuture<ImportRead> read = RunAsync(ThreadPools::Disk(), [source, file] {
        // This runs off the window's thread, so it works on its own copies and touches no widget
        // and no member.
        ImportRead result;
        result.Found = file ? ConnectionImportService::ImportFile(source, *file, &result.Skipped)
                            : ConnectionImportService::Import(source, &result.Skipped);
        return result;
    });
    return ThenOn(this, read, [this, sourceName](QFuture<ImportRead> done) {
        // Done before the result is looked at, so a failed import can be tried again.
        m_importButton->setEnabled(true);
        ImportRead got;
        int saved = 0;
        try {
            // Rethrows what the reading threw, so errors from reading and from saving share one
            // handler.
            got = done.result();
            saved = ImportedConnectionSaver::SaveNew(*m_connections, got.Found);
        } catch (const NorvaneError& e) {
            SetStatus(e.Message());
            return;
        }
        // The status is set after this, since Reload fills the form and with it the status line.
        Reload();
        // Left-out sessions count as well: with 5 found, 4 of them saved and 2 skipped, the
        // English text says "Imported 4 of 7".
        const int total = int(got.Found.size() + got.Skipped.size());
        if (total == 0) {
            SetStatus(TrFormat(m_localization, QStringLiteral("conn.importNone"),
                QStringLiteral("No saved sessions found for {0}."), sourceName));
            return;
        }
        QString status = TrFormat(m_localization, QStringLiteral("conn.imported"),
            QStringLiteral("Imported {0} of {1} {2} session(s)."), saved, total, sourceName);
        if (!got.Skipped.isEmpty())
            status += QLatin1Char(' ') + LeftOutText(got.Skipped);
        SetStatus(status);
    });
}

// Joins the left-out sessions with their reasons; in English, "Left out: alpha (no host); beta
// (its file could not be read)."
QString ConnectionsDialog::LeftOutText(const QList<SkippedSession>& skipped) const
{
    QStringList items;
    for (const SkippedSession& session : skipped) {
        QString reason;
        // A new skip reason needs a case here, or its text stays empty.
        switch (session.Reason) {
        case ImportSkipReason::NoHost:
            reason = L("conn.importSkipNoHost", "no host");
            break;
        case ImportSkipReason::UnknownProtocol:
            reason = L("conn.importSkipProtocol", "a protocol this program does not speak");
            break;
        case ImportSkipReason::UnusableHost:
            reason = L("conn.importSkipHost", "the host is not a host name or an address");
            break;
        case ImportSkipReason::UnusableUser:
            reason = L("conn.importSkipUser", "the user name holds a control or format character");
            break;
        case ImportSkipReason::Unreadable:
            reason = L("conn.importSkipUnreadable", "its file could not be read");
            break;
        }
        items.append(TrFormat(m_localization, QStringLiteral("conn.importLeftOutItem"), QStringLiteral("{0} ({1})"),
            session.Name, reason));
    }
    return TrFormat(m_localization, QStringLiteral("conn.importLeftOut"), QStringLiteral("Left out: {0}."),
        items.join(QStringLiteral("; ")));
}

// ---- keys and closing ----

bool ConnectionsDialog::eventFilter(QObject* watched, QEvent* event)
{
    // A saved password shows as an empty box; Backspace or Delete there means "remove it".
    if (watched == m_passBox && event->type() == QEvent::KeyPress && m_passBox->text().isEmpty()
        && m_hasSavedPassword) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
            // Deleting in an empty box changes no text and so emits no textEdited; the state has
            // to be set here.
            m_passEdit = PasswordEdit::Cleared;
            ShowPasswordState(true);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void ConnectionsDialog::keyPressEvent(QKeyEvent* event)
{
    // No default button: Enter connects only from the password box, the form's last step,
    // and does nothing elsewhere. Escape is the Close button.
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        // The keypad's Enter arrives with the keypad modifier, so the test above lets it in;
        // combinations such as Ctrl+Enter go on to QDialog.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            if (QApplication::focusWidget() == m_passBox && m_connectButton->isVisible()
                && m_connectButton->isEnabled())
                m_connectButton->click();
            // Taken even when nothing was clicked, so QDialog does not look for a button to press.
            event->accept();
            return;
        }
        if (event->key() == Qt::Key_Escape) {
            // Uses the button, so Escape and a click close the window in the same way.
            m_closeButton->click();
            event->accept();
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

void ConnectionsDialog::done(int result)
{
    // A typed password never outlives the window in a widget (setText, not clear(), which
    // keeps the removed text in the box's undo history).
    m_passBox->setText(QString());
    // A window that closes without Connect must not leave a connection or a password as its
    // answer. The disconnected id is kept, because a successful disconnect closes as rejected too.
    if (result != QDialog::Accepted) {
        m_chosen.reset();
        m_typedPassword.reset();
    }
    // Comes last: it ends the dialog and, with WA_DeleteOnClose set, leads to its deletion.
    QDialog::done(result);
}

} // namespace Norvane
