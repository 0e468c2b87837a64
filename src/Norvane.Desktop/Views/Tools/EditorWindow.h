#pragma once

#include "Norvane.Desktop/Views/ToolWindow.h"

#include <QFuture>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace Norvane {

class EditorViewModel;
class ElidedLabel;
class UnsavedCloseGuard;

// The built-in text editor over a loaded editor model (which goes with the window). The text
// lives in the text box; the model hears "modified" at the first change and gets the text
// only when saving, so a keystroke never copies a 16 MiB text and an untouched file is saved
// byte for byte. Every line keeps the break it was read with (a lone LF in a CR LF file, the
// lone CRs of progress lines); a new line gets the file's dominant one. A text the box would
// change (it makes line breaks of U+2029, U+FDD0 and U+FDD1) is shown read-only with a
// notice. Closing over unsaved changes asks first, however the close was asked for. The
// model's question before writing over a file changed since it was read is asked over this
// window, with No the answer to Enter.
class EditorWindow : public ToolWindow
{
    Q_OBJECT
public:
    EditorWindow(EditorViewModel* model, QWidget* owner);

    EditorViewModel* DataContext() const { return m_model; }
    QPlainTextEdit* TextBox() const { return m_text; }
    bool IsAsking() const;
    // The break the file uses most (CR LF, CR or LF; LF for a file without one).
    const QString& LineBreak() const { return m_lineBreak; }
    // The text as it would be saved.
    QString DocumentText() const;
    void Save();

    static QString DominantLineBreak(const QString& text);
    // False when the text box cannot hold the text unchanged.
    static bool CanHold(const QString& text);
    // Shown when the file is refused for editing.
    QLabel* Refusal() const { return m_refusal; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void OnContentsChanged();
    void HandTextToModel();
    QFuture<bool> AskOverwrite(const QString& title, const QString& message);

    EditorViewModel* m_model;
    QPlainTextEdit* m_text;
    QPushButton* m_save;
    ElidedLabel* m_status;
    QLabel* m_refusal;
    QString m_lineBreak;
    bool m_refused = false;
    quint64 m_revision = 0;
    quint64 m_revisionGiven = 0;
    UnsavedCloseGuard* m_closeGuard;
};

} // namespace Norvane
