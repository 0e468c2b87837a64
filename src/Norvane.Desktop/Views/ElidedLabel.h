#pragma once

#include <QFrame>
#include <QString>

namespace Norvane {

// One line of plain text cut with a trailing ellipsis when it does not fit; the whole text
// is the tooltip (escaped, so a file name like "<b>x</b>" never becomes markup). For texts
// that come from files and servers: never rich text.
class ElidedLabel : public QFrame
{
    Q_OBJECT
    Q_PROPERTY(QString text READ Text WRITE SetText)
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    const QString& Text() const { return m_text; }
    void SetText(const QString& text);
    // The theme colour of the text ("Brush.Text.Secondary"); none: the palette's text colour.
    void SetColorToken(const QString& token);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QString m_colorToken;
};

} // namespace Norvane
