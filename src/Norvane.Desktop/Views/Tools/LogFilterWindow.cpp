/*
 * Lets the user filter a log through the view model and shows the matching lines in a one-column
 * table. Options, pattern, progress and status are bound to model properties by name, and the
 * buttons and Ctrl+Enter start the model's commands. Result rows reach the table through an
 * adapter; each insertion or reset reports its longest line to the delegate, whose size hint then
 * sets the column width and row height. Exporting is a chain of futures that alternates between
 * the disk pool and the window's thread and ends by telling the user about a failure.
 */
#include "Norvane.Desktop/Views/Tools/LogFilterWindow.h"

#include "Norvane.App/Localization/ILocalizationService.h"
#include "Norvane.App/Mvvm/AsyncCommand.h"
#include "Norvane.App/Mvvm/Command.h"
#include "Norvane.App/Mvvm/ModelContinuation.h"
#include "Norvane.App/Services/IDialogService.h"
#include "Norvane.App/ViewModels/LogFilterViewModel.h"
#include "Norvane.Core/FileSystem/LocalFileSystemProvider.h"
#include "Norvane.Core/IO/WriteStream.h"
#include "Norvane.Desktop/Localization/LocalizationProxy.h"
#include "Norvane.Desktop/Shell/MainWindow.h"
#include "Norvane.Desktop/Views/Binding.h"
#include "Norvane.Desktop/Views/ElidedLabel.h"
#include "Norvane.Desktop/Views/FilePicker.h"
#include "Norvane.Desktop/Views/FlowLayout.h"
#include "Norvane.Desktop/Views/KeyPreviewFilter.h"
#include "Norvane.Desktop/Views/MonospaceFont.h"
#include "Norvane.Desktop/Views/ThrottledRowsAdapter.h"
#include "Norvane.Desktop/Views/Tools/LogLineDelegate.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace Norvane {

namespace {

// Lets one flag switch a control off: the filter and export buttons are bound to IsScanning
// through it.
QVariant Not(const QVariant& value)
{
    return !value.toBool();
}

} // namespace

// The adapter and the delegate read the same Results collection. The delegate's lookup gives null
// for a row at or past the count, so a paint for a row that has since gone does not read beyond
// the end.
LogFilterWindow::LogFilterWindow(LogFilterViewModel* model, QWidget* owner)
    : ToolWindow(owner)
    , m_model(model)
    , m_pattern(new QPlainTextEdit(this))
    , m_filterButton(CreateButton(QStringLiteral("FilterButton"), QStringLiteral("logfilter.run"), 110, this))
    , m_results(new QTableView(this))
    , m_rows(new ThrottledRowsAdapter(&model->Results(), this))
    , m_delegate(new LogLineDelegate(
          [this](int row) { return row < m_model->Results().Count() ? &m_model->Results().At(row) : nullptr; }, this))
{
    setObjectName(QStringLiteral("LogFilterWindow"));
    setMinimumSize(560, 360);
    // The window owns the model from here on, so the two end together.
    model->setParent(this);
    TrBinding::Bind(this, "windowTitle", QStringLiteral("logfilter.title"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);
    auto* fileName = new ElidedLabel(this);
    fileName->setObjectName(QStringLiteral("FileName"));
    QFont bold = fileName->font();
    bold.setWeight(QFont::DemiBold);
    fileName->setFont(bold);
    fileName->SetText(model->FileName());
    layout->addWidget(fileName);

    auto* patternRow = new QHBoxLayout;
    m_pattern->setObjectName(QStringLiteral("PatternBox"));
    m_pattern->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_pattern->setFixedHeight(52);
    m_pattern->setFont(MonospaceFont::Get());
    // Tab leaves the box instead of typing a tab character into the pattern.
    m_pattern->setTabChangesFocus(true);
    TrBinding::Bind(m_pattern, "placeholderText", QStringLiteral("logfilter.patternHint"));
    Binding::TwoWay(model, "Pattern", m_pattern, "plainText");
    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(6);
    QPushButton* stop = CreateButton(QStringLiteral("StopButton"), QStringLiteral("search.stop"), 110, this);
    Binding::ToCommand(m_filterButton, model->FilterCommand());
    Binding::ToCommand(stop, model->CancelCommand());
    Binding::OneWay(model, "IsScanning", m_filterButton, "enabled", Not);
    Binding::OneWay(model, "IsScanning", stop, "enabled");
    buttons->addWidget(m_filterButton);
    buttons->addWidget(stop);
    buttons->addStretch();
    patternRow->addWidget(m_pattern, 1);
    patternRow->addLayout(buttons);
    layout->addLayout(patternRow);
    layout->addWidget(BuildOptions());
    // Has to run before setTabOrder below, which looks up the Export button made in here by its
    // object name.
    layout->addWidget(BuildStatusRow());

    // A one-column table with fixed row heights: appending rows costs it next to nothing,
    // where a list view lays every row out again on each insertion (a million rows, a tenth
    // of a second each time).
    m_results->setObjectName(QStringLiteral("ResultsList"));
    m_results->setShowGrid(false);
    m_results->setWordWrap(false);
    m_results->setCornerButtonEnabled(false);
    m_results->horizontalHeader()->hide();
    m_results->verticalHeader()->hide();
    // Fixed sections cannot be dragged by the user; their sizes come from FitColumn alone.
    m_results->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_results->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The style's own minimum could be taller than the delegate's row and would then hold the rows
    // apart.
    m_results->verticalHeader()->setMinimumSectionSize(1);
    m_results->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_results->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_results->setFont(MonospaceFont::Get(9));
    m_results->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_results->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // A table walks its cells with Tab and would keep the focus for good: the arrows walk the
    // lines, Tab goes on to the next control.
    m_results->setTabKeyNavigation(false);
    m_results->setItemDelegate(m_delegate);
    m_results->setModel(m_rows);
    // The width that counts is the viewport's, which also changes when a vertical scroll bar comes
    // or goes, so its resizes are watched and not the table's.
    m_results->viewport()->installEventFilter(this);
    layout->addSpacing(2);
    layout->addWidget(m_results, 1);
    // Made first, the list would sit between the run button and the options in the Tab
    // order; it comes last, after Export, where it lies in the window.
    setTabOrder(findChild<QPushButton*>(QStringLiteral("ExportButton")), m_results);
    // Measures only the new rows, so the cost of an append does not grow with the lines already
    // there. Both ends are included: first 100 and last 149 are fifty rows.
    connect(m_rows, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
        qsizetype longest = 0;
        for (int row = first; row <= last; ++row)
            longest = std::max(longest, m_model->Results().At(row).Text.size());
        NoteLongest(longest);
    });
    // A reset names no range, so every line is measured again; with no lines the length noted is
    // 0.
    connect(m_rows, &QAbstractItemModel::modelReset, this, [this] {
        qsizetype longest = 0;
        for (const LogLineViewModel& line : m_model->Results().Rows())
            longest = std::max(longest, line.Text.size());
        NoteLongest(longest);
    });
    // Gives the empty table its first sizes. It follows setModel, because without a model the
    // header has no column to size.
    FitColumn();

    // Ctrl+Enter runs (never a line break); Shift+Enter is a plain Enter, not a separator
    // that the pattern text would turn into a line of its own anyway. Escape closes, as in
    // the other tool windows; the window has no Close button.
    KeyPreviewFilter::Install(this, [this](QKeyEvent* key) {
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            close();
            return true;
        }
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (!enter || QApplication::focusWidget() != m_pattern)
            return false;
        // Checked before Shift, so Ctrl+Shift+Enter runs the filter too.
        if (key->modifiers() & Qt::ControlModifier) {
            AsyncCommand* filter = m_model->FilterCommand();
            if (filter->CanExecute())
                filter->Execute();
            // The key is used up even when the command cannot run, or the box would get it after
            // all.
            return true;
        }
        if (key->modifiers() & Qt::ShiftModifier) {
            m_pattern->textCursor().insertBlock();
            return true;
        }
        // A plain Enter goes on to the box and starts a new pattern line.
        return false;
    });
}

QWidget* LogFilterWindow::BuildOptions()
{
    auto* options = new QWidget(this);
    options->setObjectName(QStringLiteral("Options"));
    // The options wrap into more rows rather than hold the window wider than its minimum.
    auto* row = new FlowLayout(options, 14, 4);
    const struct
    {
        const char* Key;
        const char* Property;
    } boxes[] = { { "logfilter.regex", "IsRegex" }, { "search.matchCase", "MatchCase" },
        { "logfilter.invert", "InvertMatch" }, { "logfilter.wholeWord", "WholeWord" },
        { "logfilter.all", "MatchAll" } };
    // The property name is both the object name of the box and the model property it is bound to.
    // A further option needs an entry here and a model property of exactly that name; these are
    // strings, so the compiler does not notice a mismatch.
    for (const auto& box : boxes) {
        auto* check = new QCheckBox(options);
        check->setObjectName(QString::fromLatin1(box.Property));
        TrBinding::Bind(check, "text", QString::fromLatin1(box.Key));
        Binding::TwoWay(m_model, box.Property, check, "checked");
        row->addWidget(check);
    }
    // The caption and its box wrap together.
    auto* contextPair = new QWidget(options);
    auto* pair = new QHBoxLayout(contextPair);
    pair->setContentsMargins(0, 0, 0, 0);
    pair->setSpacing(8);
    auto* label = new QLabel(contextPair);
    label->setTextFormat(Qt::PlainText);
    label->setProperty("themeRole", QStringLiteral("secondary"));
    TrBinding::Bind(label, "text", QStringLiteral("logfilter.context"));
    auto* context = new QSpinBox(contextPair);
    context->setObjectName(QStringLiteral("ContextLines"));
    // Set ahead of the binding, so that the box already holds values to 0 to 20 when the model's
    // number is put in.
    context->setRange(0, 20);
    context->setFixedWidth(90);
    Binding::TwoWay(m_model, "ContextLines", context, "value");
    pair->addWidget(label);
    pair->addWidget(context);
    row->addWidget(contextPair);
    return options;
}

QWidget* LogFilterWindow::BuildStatusRow()
{
    auto* status = new QWidget(this);
    auto* row = new QHBoxLayout(status);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* progress = new QProgressBar(status);
    progress->setObjectName(QStringLiteral("Progress"));
    progress->setFixedSize(120, 6);
    // The bar takes whole numbers, so the model's fraction is shown in thousandths, cut and not
    // rounded: 0.4567 becomes 456.
    progress->setRange(0, 1000);
    progress->setTextVisible(false);
    Binding::OneWay(m_model, "Progress", progress, "value", [](const QVariant& v) { return int(v.toDouble() * 1000); });
    Binding::OneWay(m_model, "IsScanning", progress, "visible");
    auto* text = new ElidedLabel(status);
    text->setObjectName(QStringLiteral("StatusText"));
    text->SetColorToken(QStringLiteral("Brush.Text.Secondary"));
    Binding::OneWay(m_model, "StatusText", text, "text");
    auto* mode = new QLabel(status);
    mode->setObjectName(QStringLiteral("ModeText"));
    mode->setTextFormat(Qt::PlainText);
    mode->setProperty("themeRole", QStringLiteral("accent"));
    Binding::OneWay(m_model, "ModeText", mode, "text");
    // An empty label would still take up its place and spacing in the row, so it is hidden when
    // there is no mode to show.
    Binding::OneWay(m_model, "ModeText", mode, "visible", [](const QVariant& v) { return !v.toString().isEmpty(); });
    QPushButton* exportButton
        = CreateButton(QStringLiteral("ExportButton"), QStringLiteral("logfilter.export"), 0, this);
    // Off while a scan is still filling the results.
    Binding::OneWay(m_model, "IsScanning", exportButton, "enabled", Not);
    connect(exportButton, &QPushButton::clicked, this, &LogFilterWindow::Export);
    row->addWidget(progress);
    row->addWidget(text, 1);
    row->addWidget(mode);
    row->addWidget(exportButton);
    return status;
}

QAbstractItemView* LogFilterWindow::ResultsList() const
{
    return m_results;
}

void LogFilterWindow::NoteLongest(qsizetype characters)
{
    // Noted first, because FitColumn takes the width from the delegate's size hint.
    m_delegate->NoteLength(characters);
    FitColumn();
}

void LogFilterWindow::FitColumn()
{
    // The one column is as wide as the longest line, and never narrower than the view, so a
    // selected row is marked across the whole width.
    QStyleOptionViewItem option;
    // A fresh style option does not carry the table's font, and the hint has to be measured with
    // the one the rows are drawn in. The empty index asks for one size that serves all rows.
    option.font = m_results->font();
    const QSize row = m_delegate->sizeHint(option, QModelIndex());
    // Setting the row height visits every row, even when it stays the same.
    if (m_results->verticalHeader()->defaultSectionSize() != row.height())
        m_results->verticalHeader()->setDefaultSectionSize(row.height());
    // With a viewport 700 wide, a hint of 900 gives a column of 900 and sideways scrolling, and a
    // hint of 400 gives 700.
    if (m_results->horizontalHeader()->count() > 0)
        m_results->setColumnWidth(0, std::max(row.width(), m_results->viewport()->width()));
}

bool LogFilterWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_results->viewport() && event->type() == QEvent::Resize)
        FitColumn();
    // The resize is only observed; it goes on to the base class and the viewport still handles it.
    return ToolWindow::eventFilter(watched, event);
}

void LogFilterWindow::showEvent(QShowEvent* event)
{
    ToolWindow::showEvent(event);
    // Waits for the next turn of the event loop, when the show has been dealt with. The box is the
    // timer's context, so the call is dropped if the box is deleted first.
    QTimer::singleShot(0, m_pattern, [pattern = m_pattern] { pattern->setFocus(); });
}

void LogFilterWindow::Export()
{
    FilePickerRequest request;
    request.Mode = FilePickerMode::SaveFile;
    request.Title = Text("logfilter.export");
    // The whole name is kept, extension included: "app.log" is offered as "app.log.filtered.txt".
    request.SuggestedName = m_model->FileName() + QStringLiteral(".filtered.txt");
    request.DefaultSuffix = QStringLiteral("txt");
    QFuture<std::optional<QString>> picked = FilePicker::Current().PickAsync(this, request);
    // m_export stands for the whole run, from the picker to the end of the error message, since
    // unwrap joins the inner future to it. A cancelled picker or an empty path ends it at once
    // with nothing written.
    m_export = ThenOn(this, picked, [this](const std::optional<QString>& path) {
        if (!path || path->isEmpty())
            return QtFuture::makeReadyFuture();
        return ExportTo(*path);
    }).unwrap();
}

QFuture<void> LogFilterWindow::ExportTo(const QString& path)
{
    // Written beside the target under a temporary name and renamed over it by Close, so a
    // failed export leaves an existing file as it was.
    auto provider = std::make_shared<LocalFileSystemProvider>();
    const VfsPath target = VfsPath::FromLocal(path);
    // Opening touches the disk and so runs on the pool. The stream comes back in a shared pointer
    // because the later steps hold it together, which keeps it alive until it has been closed or
    // aborted.
    QFuture<std::shared_ptr<WriteStream>> opened = RunAsync(ThreadPools::Disk(),
        [provider, target] { return std::shared_ptr<WriteStream>(provider->OpenWrite(target, true, {})); });
    QPointer<LogFilterViewModel> model = m_model;
    QFuture<void> written = ThenOn(this, opened, [model](const std::shared_ptr<WriteStream>& stream) {
        QFuture<void> exported = model->ExportAsync(stream);
        return ThenOn(model.data(), exported, [stream](QFuture<void> done) {
            return RunAsync(ThreadPools::Disk(), [stream, done]() mutable {
                try {
                    // The export has already ended here; the call is made to rethrow its
                    // exception, which skips Close and leads to Abort.
                    done.waitForFinished();
                    stream->Close();
                } catch (...) {
                    // Also reached when Close itself fails. The exception is passed on so that the
                    // last step can report it.
                    stream->Abort();
                    throw;
                }
            });
        }).unwrap();
    }).unwrap();
    // Takes the future and not a plain result, so that a failure of the earlier steps can be
    // caught here.
    return ThenOn(this, written, [](QFuture<void> done) {
        try {
            done.waitForFinished();
        } catch (const std::exception& error) {
            // Any failure, not only the expected ones, is told: nothing was exported.
            const auto* known = dynamic_cast<const NorvaneError*>(&error);
            // The program's own errors carry a ready message; for others the text of what() is
            // read in the local 8-bit encoding.
            const QString message = known ? known->Message() : QString::fromLocal8Bit(error.what());
            if (const auto dialogs = MainWindow::Resolve<IDialogService>())
                return dialogs->ShowErrorAsync(Text("common.error"), message);
            // Without a dialog service the failure goes to the log alone.
            qWarning("The export failed: %s", error.what());
        }
        // Reached after success and after a failure that was only logged; neither leaves an
        // exception in the returned future.
        return QtFuture::makeReadyFuture();
    }).unwrap();
}

} // namespace Norvane
