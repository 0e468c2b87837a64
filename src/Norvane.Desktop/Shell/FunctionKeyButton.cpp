/*
 * Draws a push button that shows a key name in demi-bold accent colour followed by its caption.
 * The base class has no text to measure or paint, so the size hints work out the space from the
 * two strings and paintEvent draws them over the base button's frame. Measuring and painting share
 * NameFont and the same margins, and must stay in step or captions get cut.
 */
#include "Norvane.Desktop/Shell/FunctionKeyButton.h"

#include "Norvane.Desktop/Themes/ThemeResources.h"

#include <QPainter>

#include <algorithm>

namespace Norvane {

namespace {

constexpr int SideMargin = 6;
constexpr int Gap = 6;
constexpr int ExtraHeight = 10;

} // namespace

FunctionKeyButton::FunctionKeyButton(const QString& key, const QString& caption, QWidget* parent)
    : QPushButton(parent)
    , m_key(key)
    , m_caption(caption)
{
    // The text is drawn by the button itself; readers still hear the key and its caption.
    setAccessibleName(key + QLatin1Char(' ') + caption);
}

QFont FunctionKeyButton::NameFont() const
{
    QFont font = this->font();
    font.setWeight(QFont::DemiBold);
    return font;
}

int FunctionKeyButton::ContentWidth() const
{
    // With a key 14 pixels wide and a caption of 40, this is 6 + 14 + 6 + 40 + 6 = 72.
    return SideMargin + QFontMetrics(NameFont()).horizontalAdvance(m_key) + Gap
        + fontMetrics().horizontalAdvance(m_caption) + SideMargin;
}

int FunctionKeyButton::ContentHeight() const
{
    return std::max(QFontMetrics(NameFont()).height(), fontMetrics().height()) + ExtraHeight;
}

QSize FunctionKeyButton::sizeHint() const
{
    const QSize base = QPushButton::sizeHint();
    return { std::max(base.width(), ContentWidth()), std::max(base.height(), ContentHeight()) };
}

QSize FunctionKeyButton::minimumSizeHint() const
{
    return { ContentWidth(), ContentHeight() };
}

void FunctionKeyButton::paintEvent(QPaintEvent* event)
{
    // The frame, background and hover of the sheet; the button has no text of its own.
    QPushButton::paintEvent(event);
    QPainter painter(this);
    const QFont nameFont = NameFont();
    const int nameWidth = QFontMetrics(nameFont).horizontalAdvance(m_key);
    const int captionWidth = fontMetrics().horizontalAdvance(m_caption);
    const QRect inner = rect().adjusted(SideMargin, 0, -SideMargin, 0);
    // Centres key, gap and caption as one group. At a button width of 112 the inner width is 100,
    // so the same strings leave 40 over and start at 6 + 20 = 26. When they do not fit, max keeps
    // the start at the margin.
    const int left = inner.left() + std::max(0, (inner.width() - nameWidth - Gap - captionWidth) / 2);
    const QRect nameRect(left, 0, nameWidth, height());
    // QRect::right() is the last pixel inside, hence the + 1 terms. The caption may use all the
    // room up to the right margin and is elided beyond it.
    const QRect captionRect(
        nameRect.right() + 1 + Gap, 0, std::max(0, inner.right() + 1 - nameRect.right() - 1 - Gap), height());

    painter.setFont(nameFont);
    painter.setPen(ThemeResources::Instance().Color(QStringLiteral("Brush.Accent")));
    painter.drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_key);
    painter.setFont(font());
    // Only the caption greys out when the button is disabled; the key keeps the accent colour.
    const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
    painter.setPen(palette().color(group, QPalette::ButtonText));
    painter.drawText(captionRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        fontMetrics().elidedText(m_caption, Qt::ElideRight, captionRect.width()));
}

} // namespace Norvane
