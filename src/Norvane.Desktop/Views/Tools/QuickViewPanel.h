#pragma once

#include "Norvane.App/ViewModels/ViewerViewModel.h"

#include <QPointer>
#include <QWidget>

namespace Norvane {

class ElidedLabel;
class ViewerBody;

// The quick-view pane over the inactive side: the file under the active panel's cursor as
// text (never wrapped) or image, under a one-line header. No buttons, no keys of its own.
class QuickViewPanel : public QWidget
{
    Q_OBJECT
public:
    explicit QuickViewPanel(QWidget* parent = nullptr);

    void SetDataContext(ViewerViewModel* model);
    ViewerViewModel* DataContext() const { return m_model; }
    ViewerBody* Body() const { return m_body; }

private:
    QPointer<ViewerViewModel> m_model;
    ElidedLabel* m_title;
    ElidedLabel* m_status;
    ViewerBody* m_body;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace Norvane
