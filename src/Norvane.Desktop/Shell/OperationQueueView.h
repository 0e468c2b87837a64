#pragma once

#include <QPointer>
#include <QWidget>

namespace Norvane {

class OperationQueueViewModel;

// The job rows of the main window: title, progress with status, pause or resume, cancel.
// Hidden while there are no jobs. Rows are rebuilt when the list changes (a handful of
// jobs) and updated in place when a row's progress changes.
class OperationQueueView : public QWidget
{
    Q_OBJECT
public:
    explicit OperationQueueView(QWidget* parent = nullptr);

    void SetModel(OperationQueueViewModel* model);

private:
    void Rebuild();

    QPointer<OperationQueueViewModel> m_model;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace Norvane
