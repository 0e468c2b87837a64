#pragma once

#include "Norvane.App/Services/IThemeService.h"
#include "Norvane.Desktop/Themes/ThemeResources.h"
#include "Shell/ShellTestSupport.h"

#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QTextItem>
#include <QWidget>

namespace Norvane::Testing {

// A paint device that keeps only the texts drawn on it, as they were handed to the painter
// (after any eliding), with where they were drawn. It reports the widget's resolution, so a
// painter on it measures text as on the screen.
class TextRecorder : public QPaintDevice
{
public:
    struct Drawn
    {
        QString Text;
        QPointF At;
    };

    explicit TextRecorder(const QWidget* like)
        : m_size(like->size())
        , m_dpiX(like->logicalDpiX())
        , m_dpiY(like->logicalDpiY())
    {
    }

    QPaintEngine* paintEngine() const override { return &m_engine; }
    const QList<Drawn>& Texts() const { return m_engine.Texts; }
    // Every text drawn on a widget and its children.
    static QList<Drawn> Of(QWidget* widget)
    {
        TextRecorder recorder(widget);
        widget->render(&recorder, QPoint(), QRegion(), QWidget::DrawChildren);
        return recorder.Texts();
    }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmWidthMM:
            return m_size.width() * 254 / (10 * m_dpiX);
        case PdmHeightMM:
            return m_size.height() * 254 / (10 * m_dpiY);
        case PdmNumColors:
            return 0;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmPhysicalDpiX:
            return m_dpiX;
        case PdmDpiY:
        case PdmPhysicalDpiY:
            return m_dpiY;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return static_cast<int>(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    class Engine : public QPaintEngine
    {
    public:
        Engine()
            : QPaintEngine(QPaintEngine::AllFeatures)
        {
        }
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState& state) override
        {
            if (state.state() & DirtyTransform)
                m_transform = state.transform();
        }
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override { }
        void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override { }
        void drawPath(const QPainterPath&) override { }
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override { }
        void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override { }
        void drawTextItem(const QPointF& p, const QTextItem& item) override
        {
            Texts.append({ item.text(), m_transform.map(p) });
        }
        Type type() const override { return QPaintEngine::User; }

        QList<Drawn> Texts;

    private:
        QTransform m_transform;
    };

    QSize m_size;
    int m_dpiX;
    int m_dpiY;
    mutable Engine m_engine;
};

// True when the texts drawn on the widget include this one whole (not cut with "…").
inline bool DrawsWhole(QWidget* widget, const QString& text)
{
    for (const TextRecorder::Drawn& drawn : TextRecorder::Of(widget))
        if (drawn.Text == text)
            return true;
    return false;
}

// The colour of the widget's left edge, half-way down, as it is on screen: where a focus
// ring shows (`inset` pixels in from the edge).
inline QColor LeftEdge(QWidget* widget, int inset = 0)
{
    const QImage image = widget->grab().toImage();
    return image.pixelColor(inset, image.height() / 2);
}

inline QColor Accent()
{
    return ThemeResources::Instance().Color(QStringLiteral("Brush.Accent"));
}

// Grabs a window at the large and the small size in both themes beside the test executable
// ("<name>-1400x900-dark.png" …); a window with a minimum keeps its minimum.
inline void GrabAtSizes(IThemeService& theme, QWidget* window, const QString& name)
{
    for (const QSize size : { QSize(1400, 900), QSize(760, 440) }) {
        window->resize(size);
        DeliverQueuedEvents();
        GrabBothThemes(theme, window, QStringLiteral("%1-%2x%3").arg(name).arg(size.width()).arg(size.height()));
    }
}

} // namespace Norvane::Testing
