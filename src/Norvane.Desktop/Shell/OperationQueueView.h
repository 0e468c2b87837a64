#pragma once

#include <QLabel>
#include <QPointer>
#include <QWidget>

namespace Norvane {

class OperationQueueViewModel;

// A job's status in the width its row leaves: cut in the middle, where a long path stands,
// so the start and the reason at the end ("Permission denied") stay readable. The whole
// text is the tooltip.
class OperationStatusLabel final : public QLabel
{
    Q_OBJECT
public:
    using QLabel::QLabel;
    void SetStatus(const QString& status);
    QString Status() const { return m_status; }
    QString ShownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_status;
};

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
