/*
 * Shows the properties of one entry or the totals of a selection as rows of label and value, with
 * a panel for the attributes below. Both public constructors first delegate to the private one,
 * which creates every widget, and then only fill in or hide what it made. The static Describe and
 * Format functions turn raw values into display text and touch no widget. A folder opens with a
 * placeholder for its size, which ApplyFolderSize later overwrites through the stored localization
 * pointer, so that service must outlive the dialog.
 */
#include "Norvane.Desktop/Dialogs/PropertiesDialog.h"

#include "Norvane.App/Localization/LocalizationExtensions.h"
#include "Norvane.App/Services/SizeFormatter.h"
#include "Norvane.Desktop/Dialogs/DialogRows.h"
#include "Norvane.Desktop/Localization/LocalizationProxy.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include <array>

namespace Norvane {

namespace {

// Keys are plain ASCII, but fallbacks may hold characters such as "…" and so are read as UTF-8.
QString L(const ILocalizationService* localization, const char* key, const char* fallback)
{
    return Tr(localization, QString::fromLatin1(key), QString::fromUtf8(fallback));
}

// Shared by the type row of a selection and the finished size line of a folder, so both word their
// counts alike.
QString FilesAndFolders(const ILocalizationService* localization, qint64 files, qint64 folders)
{
    return TrFormat(localization, QStringLiteral("props.filesFolders"), QStringLiteral("{0} file(s), {1} folder(s)"),
        files, folders);
}

struct AttributeName
{
    FileEntryAttributes Flag;
    const char* Key;
    const char* Fallback;
};

// DescribeAttributes walks this table from top to bottom, so its order is the order of the names
// in the line. A flag without an entry here is never shown.
constexpr std::array<AttributeName, 7> AttributeNames { {
    { FileEntryAttributes::ReadOnly, "props.attr.readOnly", "Read-only" },
    { FileEntryAttributes::Hidden, "props.attr.hidden", "Hidden" },
    { FileEntryAttributes::System, "props.attr.system", "System" },
    { FileEntryAttributes::Archive, "props.attr.archive", "Archive" },
    { FileEntryAttributes::Compressed, "props.attr.compressed", "Compressed" },
    { FileEntryAttributes::Encrypted, "props.attr.encrypted", "Encrypted" },
    { FileEntryAttributes::Temporary, "props.attr.temporary", "Temporary" },
} };

} // namespace

// Creates the whole window with its values still blank. The public constructors rely on every
// label existing once this returns.
PropertiesDialog::PropertiesDialog(const ILocalizationService* localization, QWidget* owner)
    : ModalDialog(owner, 480, 12)
    , m_localization(localization)
{
    TrBinding::Bind(this, "windowTitle", QStringLiteral("props.title"));
    auto* grid = new QGridLayout();
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(0);
    grid->setColumnMinimumWidth(0, 110);
    grid->setColumnStretch(1, 1);
    // Returns the label along with the value because a grid row cannot be hidden as one: whoever
    // wants it gone must hide both widgets.
    const auto addRow = [&](int row, const char* key, const char* valueName) {
        QLabel* label = KeyLabel(this, key, "secondary");
        label->setWordWrap(false);
        label->setContentsMargins(0, 0, 10, 6);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        auto* value = new QLabel(this);
        value->setObjectName(QString::fromLatin1(valueName));
        value->setWordWrap(true);
        // By default QLabel guesses the format, and a file name holding tags such as "<b>a</b>"
        // would be drawn as markup instead of as it is spelled.
        value->setTextFormat(Qt::PlainText);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value->setContentsMargins(0, 0, 0, 6);
        grid->addWidget(label, row, 0, Qt::AlignTop);
        grid->addWidget(value, row, 1);
        return std::pair { label, value };
    };
    m_nameText = addRow(0, "col.name", "NameText").second;
    m_pathText = addRow(1, "props.location", "PathText").second;
    m_typeText = addRow(2, "col.type", "TypeText").second;
    m_sizeText = addRow(3, "col.size", "SizeText").second;
    // Only these two rows keep their labels, since the dialog for a selection hides them.
    std::tie(m_modifiedLabel, m_modifiedText) = addRow(4, "col.modified", "ModifiedText");
    std::tie(m_createdLabel, m_createdText) = addRow(5, "props.created", "CreatedText");
    m_modifiedLabel->setObjectName(QStringLiteral("ModifiedLabel"));
    m_createdLabel->setObjectName(QStringLiteral("CreatedLabel"));
    Body()->addLayout(grid);

    m_attributesPanel = new QFrame(this);
    m_attributesPanel->setObjectName(QStringLiteral("AttributesPanel"));
    m_attributesPanel->setProperty("themeRole", QStringLiteral("panel"));
    m_attributesPanel->setAttribute(Qt::WA_StyledBackground);
    // The rule names the panel because QLabel is itself a QFrame: a bare QFrame rule would reach
    // the text inside as well.
    m_attributesPanel->setStyleSheet(QStringLiteral("QFrame#AttributesPanel { border-radius: 4px; }"));
    auto* panel = new QVBoxLayout(m_attributesPanel);
    panel->setContentsMargins(10, 10, 10, 10);
    m_attributesText = new QLabel(m_attributesPanel);
    m_attributesText->setObjectName(QStringLiteral("AttributesText"));
    m_attributesText->setProperty("themeRole", QStringLiteral("secondary"));
    m_attributesText->setWordWrap(true);
    m_attributesText->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    panel->addWidget(m_attributesText);
    Body()->addWidget(m_attributesPanel);

    QHBoxLayout* row = AddButtonRow(8);
    m_okButton = AddButton(row, "OkButton", "common.ok", 84);
    SetDefaultButton(m_okButton);
    // One button takes both the default and the cancel role, as there is nothing here to refuse.
    SetCancelButton(m_okButton);
    connect(m_okButton, &QPushButton::clicked, this, &QDialog::accept);
}

// Fills the window for a single entry; all the rows and the attributes panel stay visible.
PropertiesDialog::PropertiesDialog(
    const EntryProperties& entry, const ILocalizationService* localization, QWidget* owner)
    : PropertiesDialog(localization, owner)
{
    m_nameText->setText(entry.Name);
    m_pathText->setText(entry.Path);
    m_typeText->setText(DescribeType(entry, localization));
    // entry.Size is not used for a folder. The placeholder stays until ApplyFolderSize brings the
    // counted total.
    m_sizeText->setText(entry.IsDirectory ? L(localization, "props.calculating", "Calculating…")
                                          : DescribeSize(entry.Size, localization));
    m_modifiedText->setText(FormatTimestamp(entry.Modified));
    m_createdText->setText(FormatTimestamp(entry.Created));
    m_attributesText->setText(DescribeAttributes(entry.Attributes, entry.IsSymlink, localization));
}

// Fills the window for several items. The totals are already counted, so the size is final at once
// and the type row carries the number of files and folders instead of a type.
PropertiesDialog::PropertiesDialog(int count, const QString& location, const SelectionTotals& totals,
    const ILocalizationService* localization, QWidget* owner)
    : PropertiesDialog(localization, owner)
{
    m_nameText->setText(
        TrFormat(localization, QStringLiteral("props.itemsSelected"), QStringLiteral("{0} items selected"), count));
    m_pathText->setText(location);
    m_typeText->setText(FilesAndFolders(localization, totals.Files, totals.Folders));
    m_sizeText->setText(DescribeSize(totals.Bytes, localization));
    // Times and attributes belong to single entries, so their rows go. The list type is spelled
    // out because QLabel and QFrame pointers would not deduce to one common type.
    for (QWidget* hidden : std::initializer_list<QWidget*> {
             m_modifiedLabel, m_modifiedText, m_createdLabel, m_createdText, m_attributesPanel })
        hidden->hide();
}

// The tests run from the narrowest to the widest: a link to a folder has both flags set and would
// pass as a plain folder if IsDirectory were asked first.
QString PropertiesDialog::DescribeType(const EntryProperties& entry, const ILocalizationService* localization)
{
    if (entry.IsSymlink && entry.IsDirectory)
        return L(localization, "props.folderSymlink", "Folder (symbolic link)");
    if (entry.IsSymlink)
        return L(localization, "props.fileSymlink", "File (symbolic link)");
    if (entry.IsDirectory)
        return L(localization, "type.folder", "Folder");
    const qsizetype dot = entry.Name.lastIndexOf(QLatin1Char('.'));
    // The dot must be neither first nor last: ".profile" (dot at 0) and "notes." (dot at 5 of 6
    // characters) are plain files, while "a.tar.gz" gives "GZ file". The C locale keeps
    // upper-casing the same everywhere; Turkish rules would turn "ini" into "İNİ".
    if (dot > 0 && dot < entry.Name.size() - 1)
        return TrFormat(localization, QStringLiteral("type.fileExt"), QStringLiteral("{0} file"),
            QLocale::c().toUpper(entry.Name.mid(dot + 1)));
    return L(localization, "type.file", "File");
}

QString PropertiesDialog::DescribeSize(qint64 bytes, const ILocalizationService* localization)
{
    // For zero or a negative number the exact count is left off and the short form stands alone.
    if (bytes <= 0)
        return SizeFormatter::Humanize(bytes);
    // The exact count is grouped as the default locale does it, so 1536 reads "1,536" in US
    // English.
    return TrFormat(localization, QStringLiteral("props.sizeBytes"), QStringLiteral("{0} ({1} bytes)"),
        SizeFormatter::Humanize(bytes), QLocale().toString(bytes));
}

// Joins the names of the set flags, with the link mark last. With the fallback texts, a read-only
// hidden link gives "Attributes: Read-only, Hidden, Symlink"; when nothing is named the line says
// "Normal".
QString PropertiesDialog::DescribeAttributes(
    FileEntryAttributes attributes, bool isSymlink, const ILocalizationService* localization)
{
    QStringList names;
    for (const AttributeName& name : AttributeNames) {
        if (HasFlag(attributes, name.Flag))
            names << L(localization, name.Key, name.Fallback);
    }
    if (isSymlink)
        names << L(localization, "props.attr.symlink", "Symlink");
    const QString text
        = names.isEmpty() ? L(localization, "props.attr.normal", "Normal") : names.join(QStringLiteral(", "));
    return TrFormat(localization, QStringLiteral("props.attrLine"), QStringLiteral("Attributes: {0}"), text);
}

QString PropertiesDialog::FormatTimestamp(const DateTimeOffset& time)
{
    // A default-constructed value stands for a time that is not known.
    if (time == DateTimeOffset())
        return QStringLiteral("—");
    QString pattern = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    const QLocale locale;
    // The culture's own time separator stands where the pattern has a colon.
    const QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
    // Finds the separator as the character right after the run of hour letters. For "HH.mm" the
    // run ends at 2, the character there is ".", and the pattern becomes "yyyy-MM-dd HH.mm.ss";
    // for "h:mm AP" the colon is replaced by itself.
    const qsizetype hour = timeFormat.indexOf(QLatin1Char('h'), 0, Qt::CaseInsensitive);
    if (hour >= 0) {
        qsizetype after = hour;
        while (after < timeFormat.size() && timeFormat.at(after).toLower() == QLatin1Char('h'))
            ++after;
        // If the format ends after the hour, or a letter follows it, there is no separator to take
        // and the colons stay.
        if (after < timeFormat.size() && !timeFormat.at(after).isLetter())
            pattern.replace(QLatin1Char(':'), timeFormat.at(after));
    }
    return locale.toString(time.ToQDateTime().toLocalTime(), pattern);
}

// Replaces the whole size line, so a repeated call leaves only the latest totals. The result is
// the described size, a dash, and then the counts of files and folders.
void PropertiesDialog::ApplyFolderSize(const FolderSize& size)
{
    m_sizeText->setText(DescribeSize(size.Bytes, m_localization) + QStringLiteral(" — ")
        + FilesAndFolders(m_localization, size.Files, size.Folders));
}

} // namespace Norvane
