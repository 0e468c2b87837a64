/*
 * Builds the checksum window over a shared view model: a heading, a row of controls, a list
 * painted by a delegate and a status line. Choices and commands go from the widgets to the model,
 * whose property changes come back through bindings and signals. Each row is painted from the
 * model's current data, with column widths worked out anew from the row's width and the chosen
 * algorithm. The list is detached from the model's rows before the window lets go of its share of
 * the model.
 */
#include "Norvane.Desktop/Views/Tools/ChecksumDialog.h"

#include "Norvane.App/Mvvm/AsyncCommand.h"
#include "Norvane.App/Mvvm/Command.h"
#include "Norvane.App/ViewModels/ChecksumViewModel.h"
#include "Norvane.Desktop/Views/Binding.h"
#include "Norvane.Desktop/Views/ElidedLabel.h"
#include "Norvane.Desktop/Views/MonospaceFont.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace Norvane {

namespace {

QString AlgorithmName(ChecksumAlgorithm algorithm)
{
    switch (algorithm) {
    case ChecksumAlgorithm::Crc32:
        return QStringLiteral("Crc32");
    case ChecksumAlgorithm::Md5:
        return QStringLiteral("Md5");
    case ChecksumAlgorithm::Sha256:
        return QStringLiteral("Sha256");
    }
    // A value outside the known ones shows as its number instead of an empty entry.
    return QString::number(static_cast<int>(algorithm));
}

// Hex digits of a digest.
int DigestLength(ChecksumAlgorithm algorithm)
{
    // Two digits a byte: the 4 bytes of CRC-32 give 8, the 16 of MD5 give 32 and the 32 of SHA-256
    // give 64. The painting reserves its digest column by this count.
    switch (algorithm) {
    case ChecksumAlgorithm::Crc32:
        return 8;
    case ChecksumAlgorithm::Md5:
        return 32;
    case ChecksumAlgorithm::Sha256:
        return 64;
    }
    return 64;
}

} // namespace

ChecksumDialog::ChecksumDialog(std::shared_ptr<ChecksumViewModel> model, QWidget* owner)
    : ToolDialog(owner, 720, 540, "checksum.title")
    , m_model(std::move(model))
    , m_algorithm(new QComboBox(this))
    , m_rows(MakeRowList(this, "RowsList"))
{
    setObjectName(QStringLiteral("ChecksumDialog"));
    ChecksumViewModel* vm = m_model.get();

    auto* title = new ElidedLabel(this);
    title->setObjectName(QStringLiteral("TitleText"));
    QFont heading = title->font();
    heading.setWeight(QFont::DemiBold);
    heading.setPointSizeF(heading.pointSizeF() * 1.15);
    title->setFont(heading);
    title->SetText(vm->Title());
    Body()->addWidget(title);

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    QLabel* caption = MakeCaption("checksum.algorithm");
    m_algorithm->setObjectName(QStringLiteral("AlgorithmBox"));
    m_algorithm->setMinimumWidth(130);
    for (const ChecksumAlgorithm algorithm : vm->Algorithms())
        m_algorithm->addItem(AlgorithmName(algorithm), static_cast<int>(algorithm));
    m_algorithm->setCurrentIndex(m_algorithm->findData(static_cast<int>(vm->Algorithm())));
    // The activated signal comes from a user's choice only, so setting the index from
    // AlgorithmChanged below does not write back to the model.
    connect(m_algorithm, &QComboBox::activated, this, [this](int index) {
        m_model->SetAlgorithm(static_cast<ChecksumAlgorithm>(m_algorithm->itemData(index).toInt()));
    });
    connect(vm, &ChecksumViewModel::AlgorithmChanged, m_algorithm,
        [this] { m_algorithm->setCurrentIndex(m_algorithm->findData(static_cast<int>(m_model->Algorithm()))); });
    // A run digests with the algorithm it started with: changing it meanwhile would leave rows,
    // choice and a saved list disagreeing.
    Binding::OneWay(vm, "IsBusy", m_algorithm, "enabled", [](const QVariant& busy) { return !busy.toBool(); });
    // In verify mode the choice is hidden, not left out, so the connections and bindings above
    // hold in both modes.
    caption->setVisible(!vm->IsVerifyMode());
    m_algorithm->setVisible(!vm->IsVerifyMode());

    auto* run = new QPushButton(this);
    m_run = run;
    run->setObjectName(QStringLiteral("RunButton"));
    run->setAutoDefault(false);
    // Computing or verifying is what the window is for: Enter from anywhere in it runs.
    run->setDefault(true);
    run->setMinimumWidth(90);
    run->setText(vm->RunLabel());
    Binding::ToCommand(run, vm->RunCommand());
    QPushButton* cancel = MakeButton("CancelButton", "common.cancel", 70);
    Binding::ToCommand(cancel, vm->CancelCommand());
    BindVisible(vm, "IsBusy", cancel);
    QPushButton* save = MakeButton("SaveButton", "checksum.saveFile", 0);
    Binding::ToCommand(save, vm->SaveCommand());
    save->setVisible(!vm->IsVerifyMode());
    row->addWidget(caption);
    row->addWidget(m_algorithm);
    row->addWidget(run);
    row->addWidget(cancel);
    row->addWidget(save);
    row->addStretch();
    Body()->addLayout(row);

    auto* delegate = new ToolRowDelegate(
        22,
        [this](QPainter* painter, const QRect& rect, int index, bool) {
            const auto* rows = m_model->Rows();
            // An index past the end paints nothing instead of reading outside the rows.
            if (index >= rows->Count())
                return;
            const ChecksumRowViewModel& item = rows->At(index);
            const QRect inner = rect.adjusted(4, 2, -4, -2);
            // One status column for every row, so the digests line up.
            const int statusWidth = painter->fontMetrics().horizontalAdvance(QStringLiteral("MISMATCH")) + 20;
            const int rest = inner.width() - statusWidth;
            // The digest is what the window is for: its column takes the digest's whole width
            // while the name keeps a readable column; only a narrower window shares 2 to 3.
            const int digest = QFontMetrics(MonospaceFont::Get())
                                   .horizontalAdvance(QString(DigestLength(m_model->Algorithm()), QLatin1Char('0')))
                + 2;
            const int minimumName = painter->fontMetrics().averageCharWidth() * 12;
            const int shared = rest - rest * 2 / 5 - 8;
            // The digest gets its full width as long as 12 average characters remain for the name,
            // but no less than its three-fifths share. With 610 pixels to divide, 8 pixels a digit
            // and 7 a name character, SHA-256 needs 514, the name leaves 518 and the share is 358,
            // so the digest takes 514 and the name 88. CRC-32 needs just 66, so there the share of
            // 358 wins.
            const int hashWidth = std::max(shared, std::min(digest, rest - 8 - minimumName));
            const QRect name(inner.left(), inner.top(), rest - 8 - hashWidth, inner.height());
            // right() is the last pixel inside the name, so adding 9 leaves a gap of 8, the same 8
            // taken off in the widths above.
            const QRect hash(name.right() + 9, inner.top(), hashWidth, inner.height());
            ToolRowDelegate::PaintText(painter, name, item.Name(), ToolRowDelegate::Token("Brush.Text.Primary"));
            // The monospaced font is for the digest alone; restoring brings back the row font for
            // the status, whose column was measured with it.
            painter->save();
            painter->setFont(MonospaceFont::Get());
            ToolRowDelegate::PaintText(painter, hash, item.Hash(), ToolRowDelegate::Token("Brush.Text.Secondary"));
            painter->restore();
            if (item.HasStatus()) {
                const QRect status(inner.right() - statusWidth + 8, inner.top(), statusWidth - 6, inner.height());
                ToolRowDelegate::PaintText(painter, status, item.Status(), QColor::fromRgba(item.IsError() ? Bad : Ok));
            }
        },
        m_rows);
    m_rows->setItemDelegate(delegate);
    m_rows->setModel(vm->Rows());
    Body()->addWidget(m_rows, 1);

    ElidedLabel* status = nullptr;
    QHBoxLayout* bottom = AddStatusRow(&status);
    Binding::OneWay(vm, "StatusText", status, "text");
    QPushButton* close = MakeButton("CloseButton", "common.close", 72);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    bottom->addWidget(close);
}

void ChecksumDialog::showEvent(QShowEvent* event)
{
    ToolDialog::showEvent(event);
    // The focus is set once control is back in the event loop, after the showing has been handled.
    // The button is the timer's context, so nothing runs if it is destroyed before that.
    QTimer::singleShot(0, m_run, [run = m_run] { run->setFocus(Qt::OtherFocusReason); });
}

// The member m_model is released before the base class deletes the child widgets, so the list has
// to drop the model's rows here, while they surely exist.
ChecksumDialog::~ChecksumDialog()
{
    // The model keeps itself alive through its run; nothing more to hold.
    m_rows->setModel(nullptr);
}

} // namespace Norvane
