#include "Norvane.Desktop/Views/ElidedLabel.h"

#include "Norvane.Desktop/Themes/ThemeResources.h"
#include "Norvane.Desktop/Views/PlainToolTip.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace Norvane {

ElidedLabel::ElidedLabel(QWidget* parent)
    : QFrame(parent)
{
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::SetText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    setToolTip(PlainToolTip(text));
    updateGeometry();
    update();
}

void ElidedLabel::SetColorToken(const QString& token)
{
    if (m_colorToken.isEmpty() && !token.isEmpty())
        connect(&ThemeResources::Instance(), &ThemeResources::Changed, this, qOverload<>(&QWidget::update));
    m_colorToken = token;
    update();
}

QSize ElidedLabel::sizeHint() const
{
    // The shown line, measured to the fraction and rounded up: the whole-pixel width is
    // rounded to nearest, and a label given just that much cuts its own text.
    const QString line = m_text.section(QLatin1Char('\n'), 0, 0).left(200);
    const QMargins margins = contentsMargins();
    return QSize(
        static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(line))) + margins.left() + margins.right(),
        fontMetrics().height());
}

QSize ElidedLabel::minimumSizeHint() const
{
    return QSize(0, fontMetrics().height());
}

void ElidedLabel::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect area = contentsRect();
    // Only the first line of a text that holds breaks; the rest is in the tooltip.
    const QString line = m_text.section(QLatin1Char('\n'), 0, 0);
    const QColor color = m_colorToken.isEmpty() ? QColor() : ThemeResources::Instance().Color(m_colorToken);
    painter.setPen(color.isValid() ? color : palette().color(foregroundRole()));
    painter.drawText(area, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
        fontMetrics().elidedText(line, Qt::ElideRight, area.width()));
}

} // namespace Norvane
