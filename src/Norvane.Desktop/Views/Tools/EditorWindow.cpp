/*
 * Carries text between the editor model and a plain text box while keeping the line breaks of the
 * file. The constructor fills the box, tags each block with the break that ended it, and only then
 * listens for changes, so loading is no edit. After that each change raises m_revision, and
 * m_revisionGiven remembers which revision the model last received; where the two differ, the
 * model's copy is behind. The text is put together again at the first change, before a save, and
 * when a save ends with newer text in the box.
 */
#include "Norvane.Desktop/Views/Tools/EditorWindow.h"

#include "Norvane.App/Mvvm/AsyncCommand.h"
#include "Norvane.App/ViewModels/EditorViewModel.h"
#include "Norvane.Desktop/Dialogs/ConfirmDialog.h"
#include "Norvane.Desktop/Views/Binding.h"
#include "Norvane.Desktop/Views/ElidedLabel.h"
#include "Norvane.Desktop/Views/KeyPreviewFilter.h"
#include "Norvane.Desktop/Views/MonospaceFont.h"
#include "Norvane.Desktop/Views/Tools/UnsavedCloseGuard.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QShortcut>
#include <QTextBlock>
#include <QVBoxLayout>

namespace Norvane {

namespace {

// The break that ended a line when the file was read. A block keeps it through edits of its
// text; a block made by a typed Enter has none and takes the file's dominant break.
class LineBreakData final : public QTextBlockUserData
{
public:
    explicit LineBreakData(QString lineBreak)
        : Break(std::move(lineBreak))
    {
    }
    const QString Break;
};

// Every line break of the text in order: CR LF, a lone CR or a lone LF.
QStringList LineBreaksOf(const QString& text)
{
    QStringList breaks;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r') {
            // A CR directly followed by an LF counts as one break: "a\r\nb\rc\n" gives CR LF, CR,
            // LF, three breaks for the four blocks a, b, c and an empty one.
            const bool pair = i + 1 < text.size() && text[i + 1] == u'\n';
            breaks.append(pair ? QStringLiteral("\r\n") : QStringLiteral("\r"));
            // Steps over the LF of a pair, which the next round would otherwise list as a lone LF.
            i += pair ? 1 : 0;
        } else if (text[i] == u'\n') {
            breaks.append(QStringLiteral("\n"));
        }
    }
    return breaks;
}

} // namespace

bool EditorWindow::CanHold(const QString& text)
{
    // The text box makes a line break of each of these, so saving would change them.
    for (const QChar c : text)
        if (c == QChar::ParagraphSeparator || c.unicode() == 0xFDD0 || c.unicode() == 0xFDD1)
            return false;
    return true;
}

EditorWindow::EditorWindow(EditorViewModel* model, QWidget* owner)
    : ToolWindow(owner)
    , m_model(model)
    , m_text(new QPlainTextEdit(this))
    , m_save(CreateButton(QStringLiteral("SaveButton"), QStringLiteral("editor.save"), 110, this))
    , m_status(new ElidedLabel(this))
    , m_refusal(new QLabel(this))
    , m_closeGuard(new UnsavedCloseGuard(
          this, [model] { return model->IsModified(); },
          [] {
              return UnsavedQuestion { QStringLiteral("UnsavedChangesDialog"), QStringLiteral("Unsaved changes"),
                  QStringLiteral("This file has unsaved changes. Discard them and close?") };
          }))
{
    setObjectName(QStringLiteral("EditorWindow"));
    // The window owns the model from here on, so the handlers below may hold plain pointers to it
    // and its command.
    model->setParent(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QHBoxLayout* row = nullptr;
    layout->addWidget(CreateTopBar(this, &row));
    layout->addWidget(m_text, 1);
    QPushButton* close = CreateButton(QStringLiteral("CloseButton"), QStringLiteral("common.close"), 72, this);
    m_status->setObjectName(QStringLiteral("StatusText"));
    m_status->SetColorToken(QStringLiteral("Brush.Text.Secondary"));
    row->addWidget(m_save);
    row->addWidget(m_status, 1);
    row->addWidget(close);

    m_text->setObjectName(QStringLiteral("TextContent"));
    m_text->setFont(MonospaceFont::Get());
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->setTabChangesFocus(false);
    m_text->setStyleSheet(QStringLiteral("QPlainTextEdit { border: none; }"));
    // Both are worked out from the model's text, not from the box: once loaded there, every kind
    // of break is just a block boundary.
    m_lineBreak = DominantLineBreak(model->Text());
    m_refused = !CanHold(model->Text());
    m_refusal->setObjectName(QStringLiteral("RefusalText"));
    m_refusal->setTextFormat(Qt::PlainText);
    m_refusal->setWordWrap(true);
    m_refusal->setContentsMargins(12, 6, 12, 6);
    m_refusal->setProperty("themeRole", QStringLiteral("accent"));
    m_refusal->setText(Text("editor.cannotHold"));
    m_refusal->setVisible(m_refused);
    // Index 1 puts the notice between the top bar and the text box, which are already in the
    // layout.
    layout->insertWidget(1, m_refusal);
    m_text->setPlainText(model->Text());
    if (!m_refused) {
        // Break n ended block n, so breaks and blocks are walked in step; the last block has no
        // break and gets no data. A refused text is left out, because the box makes extra blocks
        // of its special characters and the pairs would slip.
        const QStringList breaks = LineBreaksOf(model->Text());
        QTextBlock block = m_text->document()->begin();
        for (const QString& lineBreak : breaks) {
            if (!block.isValid())
                break;
            // The document takes ownership of the data and deletes it together with the block.
            block.setUserData(new LineBreakData(lineBreak));
            block = block.next();
        }
    }
    // This comes before the connection below: filling the box must not reach OnContentsChanged,
    // which would hand text to the model for a file nobody has touched.
    m_text->document()->setModified(false);
    m_text->document()->clearUndoRedoStacks();
    connect(m_text->document(), &QTextDocument::contentsChanged, this, &EditorWindow::OnContentsChanged);

    Binding::OneWay(model, "Title", this, "windowTitle");
    Binding::OneWay(model, "StatusText", m_status, "text");
    // m_refused is settled above and stays as it is, so a later change of CanSave cannot unlock
    // the box for a refused text.
    Binding::OneWay(
        model, "CanSave", m_text, "readOnly", [this](const QVariant& v) { return m_refused || !v.toBool(); });
    AsyncCommand* save = model->SaveCommand();
    // Run once by hand as well, since the signal reports only later changes.
    auto updateSave = [this, save] { m_save->setEnabled(!m_refused && save->CanExecute()); };
    connect(save, &AsyncCommand::CanExecuteChanged, m_save, updateSave);
    updateSave();
    connect(m_save, &QPushButton::clicked, this, &EditorWindow::Save);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    // A save that ended while typing went on hands the newer text over again.
    connect(model, &EditorViewModel::IsModifiedChanged, this, [this] {
        // For example, revision 5 was handed over and saved while typing went on to 8: the model
        // now says unmodified, but 8 is not 5, so the box still holds unsaved text.
        if (!m_model->IsModified() && m_revision != m_revisionGiven)
            HandTextToModel();
    });
    // The model may ask when the window is already gone; the guarded pointer is null then and the
    // answer is no.
    model->SetOverwriteQuestion([window = QPointer<EditorWindow>(this)](const QString& title, const QString& message) {
        return window ? window->AskOverwrite(title, message) : QtFuture::makeReadyFuture(false);
    });
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, &EditorWindow::Save);

    // Shift+Enter would put a line separator (U+2028) into the text; it is a plain Enter here.
    KeyPreviewFilter::Install(this, [this](QKeyEvent* key) {
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Anything but Shift+Enter in an editable text box returns false and is handled as usual.
        if (!enter || QApplication::focusWidget() != m_text || m_text->isReadOnly()
            || !(key->modifiers() & Qt::ShiftModifier))
            return false;
        m_text->textCursor().insertBlock();
        m_text->ensureCursorVisible();
        return true;
    });
    m_text->setFocus();
}

// Counts the three kinds in one pass. LF wins a tie with either of the others, and CR LF wins a
// tie with CR: two CR LF and two LF give LF, while two CR LF, two CR and one LF give CR LF. With
// no break at all every count is zero and LF is the answer.
QString EditorWindow::DominantLineBreak(const QString& text)
{
    qsizetype crlf = 0;
    qsizetype cr = 0;
    qsizetype lf = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r') {
            if (i + 1 < text.size() && text[i + 1] == u'\n') {
                ++crlf;
                ++i;
            } else {
                ++cr;
            }
        } else if (text[i] == u'\n') {
            ++lf;
        }
    }
    if (crlf > lf && crlf >= cr)
        return QStringLiteral("\r\n");
    if (cr > lf && cr > crlf)
        return QStringLiteral("\r");
    return QStringLiteral("\n");
}

QString EditorWindow::DocumentText() const
{
    // Block by block: toPlainText() would turn no-break spaces into blanks. Each line ends
    // with the break it was read with; the last block is the text after the last break.
    QString text;
    for (QTextBlock block = m_text->document()->begin(); block.isValid(); block = block.next()) {
        text += block.text();
        // Leaves before a break is added, so a text without a final break does not gain one.
        if (!block.next().isValid())
            break;
        // The constructor puts no other kind of user data on the blocks, which is what makes the
        // static cast valid. Null means the block was not there at loading.
        const auto* data = static_cast<const LineBreakData*>(block.userData());
        text += data ? data->Break : m_lineBreak;
    }
    return text;
}

void EditorWindow::OnContentsChanged()
{
    // Counted on every change, even when nothing is handed over, because Save compares the
    // counters to see whether the model is behind.
    ++m_revision;
    if (!m_model->IsModified())
        HandTextToModel();
}

void EditorWindow::HandTextToModel()
{
    // Noted before SetText: a signal raised from inside that call runs the handler that compares
    // the counters, and it must find them equal.
    m_revisionGiven = m_revision;
    m_model->SetText(DocumentText());
}

void EditorWindow::Save()
{
    AsyncCommand* save = m_model->SaveCommand();
    // Ctrl+S arrives here even while the button is disabled, so both conditions are checked again.
    if (m_refused || !save->CanExecute())
        return;
    // Must come before Execute, so that the save starts from the newest text.
    if (m_revision != m_revisionGiven)
        HandTextToModel();
    save->Execute();
}

QFuture<bool> EditorWindow::AskOverwrite(const QString& title, const QString& message)
{
    // After the return only the slot below still holds the promise, so its life ends with the
    // connection.
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    // Yes throws away what another writer put into the file: Enter keeps it.
    auto* dialog = ConfirmDialog::CreateRisky(title, message, this);
    dialog->setObjectName(QStringLiteral("OverwriteChangedDialog"));
    // The deletion waits for the event loop, so the dialog's result can still be read in the
    // finished handler.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::finished, this, [promise, dialog] {
        promise->addResult(dialog->Result());
        promise->finish();
    });
    // Returns at once; the answer arrives through the future.
    dialog->open();
    // A dialog gone unanswered (the window destroyed) drops the promise: the save ends
    // cancelled, nothing written.
    return promise->future();
}

bool EditorWindow::IsAsking() const
{
    return m_closeGuard->IsAsking();
}

void EditorWindow::closeEvent(QCloseEvent* event)
{
    // The base class sees the event only when the guard lets the close go ahead.
    if (m_closeGuard->AllowClose(event))
        ToolWindow::closeEvent(event);
}

} // namespace Norvane
