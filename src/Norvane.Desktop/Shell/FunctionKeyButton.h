#pragma once

#include <QPushButton>

namespace Norvane {

// One key of the function key bar: its name in the accent colour, then its caption, drawn
// centred on the button. Painted in one widget: the bar is built before the first frame, and
// two labels in a layout per key were a third of its widgets.
class FunctionKeyButton final : public QPushButton
{
    Q_OBJECT

public:
    FunctionKeyButton(const QString& key, const QString& caption, QWidget* parent = nullptr);

    QString Key() const { return m_key; }
    QString Caption() const { return m_caption; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont NameFont() const;
    int ContentWidth() const;
    int ContentHeight() const;

    QString m_key;
    QString m_caption;
};

} // namespace Norvane
