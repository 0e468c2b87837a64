/*
 * Adjusts Qt's Fusion style in two places and leaves the rest to it: the toolbar overflow icons
 * are produced only when first drawn or queried, and spin boxes get wider buttons and an accent
 * focus ring. For the icons, standardIcon wraps a loader in an icon engine, which runs it once and
 * then answers from the stored result. For spin boxes, subControlRect decides where the parts lie,
 * and drawComplexControl lets the base style paint before adding the ring.
 */
#include "Norvane.Desktop/Themes/ShellStyle.h"

#include "Norvane.Desktop/Themes/ThemeResources.h"

#include <QIconEngine>
#include <QPainter>
#include <QPen>
#include <QPointer>
#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>

#include <functional>
#include <optional>

namespace Norvane {

namespace {

// An icon that reads its pictures on first use. It answers through the plain icon it then
// holds, at a device pixel ratio of 1, as an icon engine is asked.
class DeferredIconEngine : public QIconEngine
{
public:
    explicit DeferredIconEngine(std::function<QIcon()> load)
        : m_load(std::move(load))
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        // The rect is in logical units, the pixmap in device pixels: a 16x16 rect at ratio 2 asks
        // for 32x32 and stays sharp when drawn back into 16x16.
        const qreal ratio = painter->device()->devicePixelRatio();
        painter->drawPixmap(rect, pixmap(rect.size() * ratio, mode, state));
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return Loaded().pixmap(size, 1.0, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return pixmap(size, mode, state).size();
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return Loaded().availableSizes(mode, state);
    }
    // Answers without running the loader, so a mere null check does not load the pictures.
    bool isNull() override { return false; }
    QString key() const override { return QStringLiteral("NorvaneDeferred"); }
    // A copy taken before the first use carries the loader and runs it again for itself; a later
    // copy shares the loaded icon.
    QIconEngine* clone() const override { return new DeferredIconEngine(*this); }

private:
    const QIcon& Loaded()
    {
        // Dropping the loader marks the icon as loaded, even when the result is empty, and
        // releases what the loader captured.
        if (m_load) {
            m_icon = m_load();
            m_load = nullptr;
        }
        return m_icon;
    }

    std::function<QIcon()> m_load;
    QIcon m_icon;
};

} // namespace

ShellStyle::ShellStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
}

QIcon ShellStyle::standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const
{
    if (icon != SP_ToolBarHorizontalExtensionButton && icon != SP_ToolBarVerticalExtensionButton)
        return QProxyStyle::standardIcon(icon, option, widget);
    // The option and the widget may be gone by the time the icon is drawn; the direction,
    // all the picture depends on, is taken now.
    std::optional<QStyleOption> copy;
    if (option) {
        copy.emplace();
        copy->direction = option->direction;
    }
    // The icon can outlive the style, so the pointer is guarded and a style that has gone yields
    // an empty icon.
    return QIcon(new DeferredIconEngine([style = QPointer<const QStyle>(baseStyle()), icon, copy] {
        return style ? style->standardIcon(icon, copy ? &*copy : nullptr, nullptr) : QIcon();
    }));
}

namespace {

constexpr int SpinButtonWidth = 20;

} // namespace

QRect ShellStyle::subControlRect(
    ComplexControl control, const QStyleOptionComplex* option, SubControl part, const QWidget* widget) const
{
    const auto* spin = qstyleoption_cast<const QStyleOptionSpinBox*>(option);
    if (control != CC_SpinBox || !spin || spin->buttonSymbols == QAbstractSpinBox::NoButtons)
        return QProxyStyle::subControlRect(control, option, part, widget);
    // The base style's layout with wider buttons: its frame is drawn three pixels wide.
    const QRect whole = spin->rect;
    // With a frame, a 100x24 box gives x = 79: Up covers rows 3 to 11, Down rows 12 to 20, and the
    // edit field columns 3 to 76.
    const int frame = spin->frame ? 3 : 0;
    const int centre = whole.height() / 2;
    const int x = whole.width() - frame - SpinButtonWidth + 2;
    QRect rect;
    switch (part) {
    case SC_SpinBoxUp:
        rect = QRect(x, frame, SpinButtonWidth, centre - frame);
        break;
    case SC_SpinBoxDown:
        rect = QRect(x, centre, SpinButtonWidth, whole.bottom() - centre - frame + 1);
        break;
    case SC_SpinBoxEditField:
        rect = QRect(frame, frame, x - frame - std::max(frame - 1, 0), whole.height() - 2 * frame);
        break;
    case SC_SpinBoxFrame:
        rect = whole;
        break;
    default:
        return QProxyStyle::subControlRect(control, option, part, widget);
    }
    // The rects above are laid out left to right; this mirrors them for right-to-left, moving the
    // buttons to the left side.
    return visualRect(spin->direction, whole, rect);
}

void ShellStyle::drawComplexControl(
    ComplexControl control, const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const
{
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    if (control != CC_SpinBox || !(option->state & State_HasFocus))
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    QPen ring(ThemeResources::Instance().Color(QStringLiteral("Brush.Accent")), 2);
    ring.setJoinStyle(Qt::MiterJoin);
    painter->setPen(ring);
    painter->setBrush(Qt::NoBrush);
    // A two-pixel pen is centred on its path, so the inset of one keeps the whole ring inside the
    // control.
    painter->drawRect(QRectF(option->rect).adjusted(1, 1, -1, -1));
    painter->restore();
}

} // namespace Norvane
