#pragma once

#include "Norvane.App/ViewModels/ViewerViewModel.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QScrollArea;

namespace Norvane {

class ImageDecoder;
class TextContent;

// The body shared by the viewer window and the quick-view pane: the text (or hex dump) of a
// viewer model, or its image, one over the other. The pane never wraps; the window wraps as
// the model's EffectiveWrap says.
class ViewerBody : public QWidget
{
    Q_OBJECT
public:
    ViewerBody(bool followWrap, QWidget* parent = nullptr);

    // Follows another model (or none): the old one's text and image are dropped at once.
    void SetModel(ViewerViewModel* model);
    ViewerViewModel* Model() const { return m_model; }

    TextContent* Text() const { return m_text; }
    QScrollArea* ImageScroll() const { return m_imageScroll; }
    QLabel* ImageContent() const { return m_image; }
    // False while a decode is under way (tests wait for it).
    bool IsImageSettled() const { return m_imageSettled; }

signals:
    void ImageSettled();

private:
    void LoadImageIfNeeded();
    void ShowMode();

    bool m_followWrap;
    QPointer<ViewerViewModel> m_model;
    QList<QMetaObject::Connection> m_connections;
    TextContent* m_text;
    QScrollArea* m_imageScroll;
    QLabel* m_image;
    ImageDecoder* m_decoder;
    bool m_imageSettled = true;
};

} // namespace Norvane
