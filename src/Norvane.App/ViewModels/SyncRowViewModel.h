#pragma once

#include "Norvane.Core/Compare/SyncItem.h"

#include <QList>
#include <QString>

namespace Norvane {

class ILocalizationService;

enum class SyncDirection : qint32 {
    None = 0,
    ToRight = 1,
    ToLeft = 2,
};

// One row of the synchronisation list: the engine's item and the chosen copy direction.
// A plain value held by the rows' list model (100,000 rows must not be 100,000 QObjects);
// the model changes a direction through SyncViewModel::SetDirection.
struct SyncRowViewModel
{
    SyncItem Item;
    SyncDirection Direction = SyncDirection::None;
    // The row lies in a folder that could not be read in full: it takes no direction.
    bool Locked = false;

    const QString& Path() const { return Item.RelativePath; }
    bool LeftPresent() const { return Item.Difference != SyncDifference::RightOnly; }
    bool RightPresent() const { return Item.Difference != SyncDifference::LeftOnly; }
    QString DifferenceText(const ILocalizationService* localization) const;
    QString LeftText() const;
    QString RightText() const;

    static const QList<SyncDirection>& Directions();
    static SyncDirection DefaultDirection(SyncDifference difference);
    static QString Side(bool present, bool isDirectory, qint64 size, const std::optional<DateTimeOffset>& modified);

    bool operator==(const SyncRowViewModel&) const = default;
};

} // namespace Norvane
