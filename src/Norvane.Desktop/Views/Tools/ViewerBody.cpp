/*
 * Shows a ViewerViewModel's content as text or as a decoded picture, on two stacked pages.
 * SetModel() drops the connections to the former model, follows the new one's signals and then
 * brings the view up to date. ShowMode() picks the page, while LoadImageIfNeeded() clears the
 * picture and, if there is one to load, starts a decode whose callback emits ImageSettled.
 */
#include "Norvane.Desktop/Views/Tools/ViewerBody.h"

#include "Norvane.App/ViewModels/ViewerViewModel.h"
#include "Norvane.Desktop/Views/TextContent.h"
#include "Norvane.Desktop/Views/Tools/ImageDecoder.h"

#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QStackedLayout>

namespace Norvane {

ViewerBody::ViewerBody(bool followWrap, QWidget* parent)
    : QWidget(parent)
    , m_followWrap(followWrap)
    , m_text(new TextContent(this))
    , m_imageScroll(new QScrollArea(this))
    , m_image(new QLabel)
    , m_decoder(new ImageDecoder(this))
{
    auto* stack = new QStackedLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    m_imageScroll->setObjectName(QStringLiteral("ImageScroll"));
    m_imageScroll->setFrameShape(QFrame::NoFrame);
    m_imageScroll->setAlignment(Qt::AlignCenter);
    // The scroll area leaves the label's size alone, so adjustSize() has to follow each change of
    // the picture.
    m_imageScroll->setWidgetResizable(false);
    m_image->setObjectName(QStringLiteral("ImageContent"));
    m_image->setAlignment(Qt::AlignCenter);
    m_image->setTextFormat(Qt::PlainText);
    m_imageScroll->setWidget(m_image);
    stack->addWidget(m_text);
    stack->addWidget(m_imageScroll);
    ShowMode();
}

void ViewerBody::SetModel(ViewerViewModel* model)
{
    for (const QMetaObject::Connection& connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    m_model = model;
    if (!model) {
        m_text->SetText(QString());
        LoadImageIfNeeded();
        ShowMode();
        return;
    }
    auto showText = [this] { m_text->SetText(m_model ? m_model->Content() : QString()); };
    auto showWrap = [this] { m_text->SetWrap(m_followWrap && m_model && m_model->EffectiveWrap()); };
    // The model isn't owned here. The last of these connections resets m_model when the model is
    // destroyed, so later calls don't meet a dangling pointer.
    m_connections << connect(model, &ViewerViewModel::ContentChanged, this, showText)
                  << connect(model, &ViewerViewModel::EffectiveWrapChanged, this, showWrap)
                  << connect(model, &ViewerViewModel::IsImageChanged, this,
                         [this] {
                             ShowMode();
                             LoadImageIfNeeded();
                         })
                  << connect(model, &ViewerViewModel::ImageBytesChanged, this, &ViewerBody::LoadImageIfNeeded)
                  << connect(model, &QObject::destroyed, this, [this] { SetModel(nullptr); });
    showWrap();
    showText();
    ShowMode();
    LoadImageIfNeeded();
}

void ViewerBody::ShowMode()
{
    auto* stack = static_cast<QStackedLayout*>(layout());
    stack->setCurrentWidget(m_model && m_model->IsImage() ? static_cast<QWidget*>(m_imageScroll) : m_text);
}

void ViewerBody::LoadImageIfNeeded()
{
    // The old picture goes first, so a slow decode never shows it under a new name.
    m_image->clear();
    m_image->adjustSize();
    // A decode still running belongs to the previous picture, so it is cancelled before anything
    // is settled or started for the new one.
    m_decoder->Cancel();
    // With no picture to wait for, the signal comes from within this call; otherwise it comes when
    // the decoder calls back.
    if (!m_model || !m_model->IsImage() || !m_model->ImageBytes() || m_model->ImageBytes()->isEmpty()) {
        m_imageSettled = true;
        emit ImageSettled();
        return;
    }
    m_imageSettled = false;
    m_decoder->Decode(*m_model->ImageBytes(), [this](const QImage& image) {
        // A file that is no image (or a truncated one) shows nothing; the status stays the model's.
        if (!image.isNull())
            m_image->setPixmap(QPixmap::fromImage(image));
        // Runs for a null image too: the label stays empty and the wait still ends.
        m_image->adjustSize();
        m_imageSettled = true;
        emit ImageSettled();
    });
}

} // namespace Norvane
