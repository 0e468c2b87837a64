#pragma once

#include "Norvane.App/Services/IPropertiesService.h"
#include "Norvane.Desktop/Dialogs/ModalDialog.h"

class QFrame;

namespace Norvane {

class ILocalizationService;

// What is known of the item under the cursor, or of a selection. It asks nothing: its one
// button closes it. A folder's size line says "Calculating…" until ApplyFolderSize.
class PropertiesDialog : public ModalDialog
{
    Q_OBJECT
public:
    PropertiesDialog(const EntryProperties& entry, const ILocalizationService* localization, QWidget* owner = nullptr);
    PropertiesDialog(int count, const QString& location, const SelectionTotals& totals,
        const ILocalizationService* localization, QWidget* owner = nullptr);

    static QString DescribeType(const EntryProperties& entry, const ILocalizationService* localization);
    static QString DescribeSize(qint64 bytes, const ILocalizationService* localization);
    static QString DescribeAttributes(
        FileEntryAttributes attributes, bool isSymlink, const ILocalizationService* localization);
    // "—" for an unset time, else local time as yyyy-MM-dd HH:mm:ss in the current culture.
    static QString FormatTimestamp(const DateTimeOffset& time);

    void ApplyFolderSize(const FolderSize& size);

    QLabel* NameText() const { return m_nameText; }
    QLabel* PathText() const { return m_pathText; }
    QLabel* TypeText() const { return m_typeText; }
    QLabel* SizeText() const { return m_sizeText; }
    QLabel* ModifiedText() const { return m_modifiedText; }
    QLabel* CreatedText() const { return m_createdText; }
    QLabel* AttributesText() const { return m_attributesText; }
    QFrame* AttributesPanel() const { return m_attributesPanel; }
    QPushButton* OkButton() const { return m_okButton; }
    bool Result() const { return true; }

private:
    explicit PropertiesDialog(const ILocalizationService* localization, QWidget* owner);

    const ILocalizationService* m_localization;
    QLabel* m_nameText = nullptr;
    QLabel* m_pathText = nullptr;
    QLabel* m_typeText = nullptr;
    QLabel* m_sizeText = nullptr;
    QLabel* m_modifiedLabel = nullptr;
    QLabel* m_modifiedText = nullptr;
    QLabel* m_createdLabel = nullptr;
    QLabel* m_createdText = nullptr;
    QFrame* m_attributesPanel = nullptr;
    QLabel* m_attributesText = nullptr;
    QPushButton* m_okButton = nullptr;
};

} // namespace Norvane
