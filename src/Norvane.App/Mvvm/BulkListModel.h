#pragma once

#include <QAbstractListModel>

namespace Norvane {

// The QObject half of BulkObservableCollection (a template cannot carry Q_OBJECT).
class BulkListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int Count READ Count NOTIFY CountChanged)

public:
    explicit BulkListModel(QObject* parent = nullptr);
    ~BulkListModel() override;

    virtual int Count() const = 0;

signals:
    void CountChanged();
};

} // namespace Norvane
