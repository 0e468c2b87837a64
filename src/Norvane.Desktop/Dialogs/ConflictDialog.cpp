/*
 * Asks what to do with one file conflict and keeps the answer as a decision, or as none when
 * cancelled. The constructor shows both entries side by side and wires the buttons: overwrite,
 * overwrite if newer and skip take their decision from Decision, while renaming goes through
 * AcceptRename, which checks the name first. All four end in CloseWith, which stores the decision
 * before accepting. A refused name keeps the dialog open with an error line under the box.
 */
#include "Norvane.Desktop/Dialogs/ConflictDialog.h"

#include "Norvane.App/Services/SizeFormatter.h"
#include "Norvane.App/ViewModels/FileItemViewModel.h"
#include "Norvane.Core/SafeNames.h"
#include "Norvane.Desktop/Localization/LocalizationProxy.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace Norvane {

ConflictDialog::ConflictDialog(const ConflictInfo& conflict, QWidget* owner)
    : ModalDialog(owner, 540, 12)
{
    TrBinding::Bind(this, "windowTitle", QStringLiteral("conflict.title"));

    auto* question = new QLabel(this);
    question->setWordWrap(true);
    TrBinding::Bind(question, "text", QStringLiteral("conflict.question"));
    Body()->addWidget(question);

    auto* detailsBox = new QFrame(this);
    // The style sheet below selects the box by this name, so the two must change together.
    detailsBox->setObjectName(QStringLiteral("DetailsBox"));
    detailsBox->setProperty("themeRole", QStringLiteral("panel"));
    // Colours come from the theme's panel role; only the shape is the box's own.
    detailsBox->setStyleSheet(QStringLiteral("QFrame#DetailsBox { border-radius: 4px; }"));
    auto* detailsLayout = new QVBoxLayout(detailsBox);
    detailsLayout->setContentsMargins(10, 10, 10, 10);
    m_detailsText = new QLabel(detailsBox);
    m_detailsText->setObjectName(QStringLiteral("DetailsText"));
    m_detailsText->setProperty("themeRole", QStringLiteral("secondary"));
    m_detailsText->setWordWrap(true);
    // File names, and the "<DIR>" mark itself, would otherwise be open to being read as markup.
    m_detailsText->setTextFormat(Qt::PlainText);
    m_detailsText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_detailsText->setStyleSheet(QStringLiteral("border: none; background: transparent;"));
    // Describe pads sizes with blanks, so its columns line up only in a fixed-width font; the
    // style hint asks for one when none of the families is present.
    QFont mono(
        QStringList { QStringLiteral("Cascadia Mono"), QStringLiteral("Consolas"), QStringLiteral("monospace") });
    mono.setStyleHint(QFont::TypeWriter);
    m_detailsText->setFont(mono);
    detailsLayout->addWidget(m_detailsText);
    Body()->addWidget(detailsBox);

    m_applyAll = new QCheckBox(this);
    m_applyAll->setObjectName(QStringLiteral("ApplyAll"));
    TrBinding::Bind(m_applyAll, "text", QStringLiteral("conflict.applyAll"));
    Body()->addWidget(m_applyAll);

    auto* renameRow = new QGridLayout();
    renameRow->setHorizontalSpacing(6);
    renameRow->setColumnStretch(0, 1);
    m_renameBox = new QLineEdit(this);
    m_renameBox->setObjectName(QStringLiteral("RenameBox"));
    TrBinding::Bind(m_renameBox, "placeholderText", QStringLiteral("conflict.renameHint"));
    m_renameBox->installEventFilter(this);
    renameRow->addWidget(m_renameBox, 0, 0);
    m_renameError = new QLabel(this);
    m_renameError->setObjectName(QStringLiteral("RenameError"));
    m_renameError->setProperty("themeRole", QStringLiteral("accent"));
    m_renameError->setWordWrap(true);
    TrBinding::Bind(m_renameError, "text", QStringLiteral("conflict.badName"));
    m_renameError->hide();
    // The error spans both columns, under the name box and the Rename button beside it.
    renameRow->addWidget(m_renameError, 1, 0, 1, 2);
    Body()->addLayout(renameRow);

    QHBoxLayout* buttons = AddButtonRow(6);
    m_renameButton = MakeButton("RenameButton", "conflict.rename", 96);
    renameRow->addWidget(m_renameButton, 0, 1);
    m_overwriteButton = AddButton(buttons, "OverwriteButton", "conflict.overwrite", 96);
    m_ifNewerButton = AddButton(buttons, "IfNewerButton", "conflict.ifNewer", 96);
    m_skipButton = AddButton(buttons, "SkipButton", "conflict.skip", 96);
    m_cancelButton = AddButton(buttons, "CancelButton", "common.cancel", 96);
    // Enter outside the name box means Overwrite; inside it the event filter takes the key first.
    SetDefaultButton(m_overwriteButton);
    SetCancelButton(m_cancelButton);

    // The two labels have the same length, so sizes and times stand exactly below each other.
    m_detailsText->setText(conflict.Target.Name + QStringLiteral("\n\nSource:  ") + Describe(conflict.Source)
        + QStringLiteral("\nTarget:  ") + Describe(conflict.Target));
    m_renameBox->setText(conflict.Target.Name);

    connect(m_overwriteButton, &QPushButton::clicked, this, [this] { CloseWith(Decision(ConflictAction::Overwrite)); });
    connect(m_ifNewerButton, &QPushButton::clicked, this,
        [this] { CloseWith(Decision(ConflictAction::OverwriteIfNewer)); });
    connect(m_skipButton, &QPushButton::clicked, this, [this] { CloseWith(Decision(ConflictAction::Skip)); });
    connect(m_renameButton, &QPushButton::clicked, this, [this] { AcceptRename(); });
    connect(m_cancelButton, &QPushButton::clicked, this, [this] {
        m_result.reset();
        reject();
    });
    // textEdited fires for the user's typing only. The first edit after a refusal hides the error
    // and refits the height; later keystrokes find it hidden and skip the refit.
    connect(m_renameBox, &QLineEdit::textEdited, this, [this] {
        if (m_renameError->isVisible()) {
            m_renameError->hide();
            FitHeight();
        }
    });
}

QString ConflictDialog::Describe(const FileSystemEntry& entry)
{
    const QString size = entry.IsDirectory ? QStringLiteral("<DIR>") : SizeFormatter::Humanize(entry.Size);
    // "<DIR>" has five characters and gets seven blanks in front. A text longer than 12 is not
    // cut; it only pushes the time to the right.
    return size.rightJustified(12, QLatin1Char(' ')) + QStringLiteral("   ")
        + FileItemViewModel::FormatTime(entry.Modified);
}

ConflictDecision ConflictDialog::Decision(ConflictAction action) const
{
    return ConflictDecision { action, m_applyAll->checkState() == Qt::Checked, std::nullopt };
}

void ConflictDialog::AcceptRename()
{
    const QString name = m_renameBox->text().trimmed();
    // An empty name, or one of blanks only, is ignored without an error.
    if (name.isEmpty())
        return;
    // A name the job would refuse ends nothing: the person can still correct it here.
    if (!IsSafeEntryName(name)) {
        m_renameError->show();
        FitHeight();
        m_renameBox->setFocus(Qt::OtherFocusReason);
        // The whole name is selected, so typing replaces it.
        m_renameBox->selectAll();
        return;
    }
    // ApplyToAll is false even when the box is checked: one new name cannot serve for every
    // further conflict.
    CloseWith(ConflictDecision { ConflictAction::Rename, false, name });
}

bool ConflictDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Enter in the name box means "use this name", never the default button's Overwrite.
    if (watched == m_renameBox && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            AcceptRename();
            // Taking the key here keeps it from reaching the dialog, where it would press the
            // default button.
            return true;
        }
    }
    return ModalDialog::eventFilter(watched, event);
}

void ConflictDialog::CloseWith(const ConflictDecision& decision)
{
    // Set before accept(), so the decision is there when the dialog finishes.
    m_result = decision;
    accept();
}

} // namespace Norvane
