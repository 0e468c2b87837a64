#pragma once

#include <QMetaType>
#include <QString>
#include <QtGlobal>

namespace Norvane {

// One entry of the split dialog's size list; Bytes 0 marks the custom entry.
struct SplitSizePreset
{
    Q_GADGET
    Q_PROPERTY(QString Label MEMBER Label)
    Q_PROPERTY(qint64 Bytes MEMBER Bytes)

public:
    QString Label;
    qint64 Bytes = 0;

    bool operator==(const SplitSizePreset&) const = default;
    // SplitSizePreset { Label = 10 MB, Bytes = 10485760 }
    QString ToString() const;
};

} // namespace Norvane

Q_DECLARE_METATYPE(Norvane::SplitSizePreset)
