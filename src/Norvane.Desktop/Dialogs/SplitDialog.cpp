/*
 * Lays out the window that asks how to split a file and connects its fields to the view model. The
 * preset box is wired by hand because the model holds a preset and the box an index; the other
 * fields use property bindings. Choosing a preset updates the model, which decides whether the
 * custom size is shown, and the window then refits its height. The buttons only record the answer
 * and close.
 */
#include "Norvane.Desktop/Dialogs/SplitDialog.h"

#include "Norvane.App/ViewModels/SplitViewModel.h"
#include "Norvane.Desktop/Dialogs/DialogRows.h"
#include "Norvane.Desktop/Localization/LocalizationProxy.h"
#include "Norvane.Desktop/Views/Binding.h"
#include "Norvane.Desktop/Views/ElidedLabel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace Norvane {

// The panel is the parent of the custom box, so it must be created first. Members are initialized
// in the order the class declares them, whatever the order here.
SplitDialog::SplitDialog(SplitViewModel* model, QWidget* owner)
    : ModalDialog(owner, 440, 12)
    , m_presetBox(new QComboBox(this))
    , m_customPanel(new QWidget(this))
    , m_customBox(new QLineEdit(m_customPanel))
    , m_crcBox(new QCheckBox(this))
{
    TrBinding::Bind(this, "windowTitle", QStringLiteral("split.title"));
    Body()->setContentsMargins(16, 16, 16, 16);
    auto* name = new ElidedLabel(this);
    // The name is read once and does not follow a later change of the model.
    name->SetText(model->FileName());
    name->setObjectName(QStringLiteral("FileNameText"));
    QFont font = name->font();
    font.setPixelSize(14);
    font.setWeight(QFont::DemiBold);
    name->setFont(font);
    Body()->addWidget(name);

    m_presetBox->setObjectName(QStringLiteral("PresetBox"));
    const QList<SplitSizePreset>& presets = model->Presets();
    for (const SplitSizePreset& preset : presets)
        m_presetBox->addItem(preset.Label);
    // Adding the first item selects it, so the model's preset is set here, before the connection
    // below could report index 0 as the user's choice. A preset that is not in the list gives -1,
    // an empty choice.
    m_presetBox->setCurrentIndex(static_cast<int>(presets.indexOf(model->SelectedPreset())));
    Body()->addLayout(CaptionOver(this, "split.pieceSize", m_presetBox));
    // The box reports -1 when it has no choice; the bounds check keeps that away from at(), which
    // needs a valid index.
    connect(m_presetBox, &QComboBox::currentIndexChanged, model, [model](int index) {
        if (index >= 0 && index < model->Presets().size())
            model->SetSelectedPreset(model->Presets().at(index));
    });
    // The way back, for changes made in the model. Setting the index the box already has emits
    // nothing, so the two connections do not chase each other.
    connect(model, &SplitViewModel::SelectedPresetChanged, m_presetBox, [this, model] {
        m_presetBox->setCurrentIndex(static_cast<int>(model->Presets().indexOf(model->SelectedPreset())));
    });

    m_customPanel->setObjectName(QStringLiteral("CustomPanel"));
    m_customBox->setObjectName(QStringLiteral("CustomBox"));
    QVBoxLayout* custom = CaptionOver(m_customPanel, "split.customMb", m_customBox);
    m_customPanel->setLayout(custom);
    Body()->addWidget(m_customPanel);
    // Set first: a hidden window's child reads as not visible, so the binding alone would
    // never hide it.
    m_customPanel->setVisible(model->IsCustom());
    Binding::OneWay(model, "IsCustom", m_customPanel, "visible");
    Binding::TwoWay(model, "CustomMegabytes", m_customBox, "text");
    // The height follows the custom box coming and going.
    connect(
        model, &SplitViewModel::IsCustomChanged, this, [this] { FitHeight(); }, Qt::QueuedConnection);

    m_crcBox->setObjectName(QStringLiteral("CrcBox"));
    TrBinding::Bind(m_crcBox, "text", QStringLiteral("split.writeCrc"));
    Binding::TwoWay(model, "WriteCrc", m_crcBox, "checked");
    Body()->addWidget(m_crcBox);

    Body()->addSpacing(4);
    QHBoxLayout* row = AddButtonRow(8);
    m_okButton = AddButton(row, "OkButton", "common.ok", 80);
    m_cancelButton = AddButton(row, "CancelButton", "common.cancel", 80);
    SetDefaultButton(m_okButton);
    SetCancelButton(m_cancelButton);
    // The result is set before accept(), which emits finished while it runs; a listener reading
    // Result() there would otherwise still see false.
    connect(m_okButton, &QPushButton::clicked, this, [this] {
        m_result = true;
        accept();
    });
    connect(m_cancelButton, &QPushButton::clicked, this, [this] {
        m_result = false;
        reject();
    });
}

} // namespace Norvane
