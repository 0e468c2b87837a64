#pragma once

#include <QAbstractScrollArea>
#include <QString>

#include <vector>

namespace Norvane {

// A read-only text view for texts of any line length: a line index over the text, only
// the lines in sight painted and of a long line only the columns in sight (a line of two
// million characters costs no more than a short one). Monospace cells; tabs stop every
// eight columns. Keys, wheel, mouse selection, Ctrl+A and Ctrl+C as in a read-only text box.
// The text is never rich text.
class TextContent : public QAbstractScrollArea
{
    Q_OBJECT
    Q_PROPERTY(QString text READ Text WRITE SetText)
    Q_PROPERTY(bool wrap READ Wrap WRITE SetWrap)
public:
    static constexpr int TabWidth = 8;

    explicit TextContent(QWidget* parent = nullptr);

    void SetText(const QString& text);
    const QString& Text() const { return m_text; }
    void SetWrap(bool wrap);
    bool Wrap() const { return m_wrap; }
    int LineCount() const { return static_cast<int>(m_lines.size()); }
    // The selected text; empty without a selection.
    QString SelectedText() const;
    void SelectAll();
    // The first line in sight (the line of the first row when wrapping).
    int FirstVisibleLine() const;
    // How many characters the last paint drew (tests and the bench).
    qsizetype LastPaintedCharacters() const { return m_lastPainted; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Line
    {
        qsizetype Start = 0;
        qsizetype Length = 0;
        qsizetype Columns = 0;
        bool HasTabs = false;
    };
    struct RowPosition
    {
        int Line = 0;
        qsizetype FirstColumn = 0;
    };

    void BuildIndex();
    void UpdateMetrics();
    void UpdateRows();
    void UpdateScrollBars();
    int WrapColumns() const;
    qint64 RowCount() const;
    RowPosition RowAt(qint64 row) const;
    // The characters of columns [firstColumn, firstColumn + count) with tabs as blanks.
    QString Slice(const Line& line, qsizetype firstColumn, qsizetype count) const;
    qsizetype ColumnOf(const Line& line, qsizetype offset) const;
    qsizetype OffsetOf(const Line& line, qsizetype column) const;
    int LineOfOffset(qsizetype offset) const;
    qsizetype OffsetAt(const QPoint& point) const;
    void ScrollRows(qint64 delta);

    QString m_text;
    std::vector<Line> m_lines;
    qsizetype m_maxColumns = 0;
    bool m_wrap = false;
    // Cumulative rows per line while wrapping: m_rowStarts[i] is the first row of line i.
    std::vector<qint64> m_rowStarts;
    int m_charWidth = 8;
    int m_lineHeight = 16;
    int m_ascent = 12;
    qsizetype m_anchor = -1;
    qsizetype m_caret = -1;
    qsizetype m_lastPainted = 0;
};

} // namespace Norvane
