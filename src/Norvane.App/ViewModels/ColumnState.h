#pragma once

#include "Norvane.App/Mvvm/ViewModelBase.h"

namespace Norvane {

// One optional list column: shown or not, and its width in the view's layout units.
class ColumnState : public ViewModelBase
{
    Q_OBJECT
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible NOTIFY VisibleChanged)
    Q_PROPERTY(double Width READ Width WRITE SetWidth NOTIFY WidthChanged)

public:
    ColumnState(QString key, bool visible, double width, QObject* parent = nullptr);

    const QString& Key() const { return m_key; }
    bool Visible() const { return m_visible; }
    void SetVisible(bool visible);
    double Width() const { return m_width; }
    // A value equal to the current one, or NaN over NaN, changes nothing.
    void SetWidth(double width);

signals:
    void VisibleChanged();
    void WidthChanged();

private:
    QString m_key;
    bool m_visible;
    double m_width;
};

} // namespace Norvane
