#pragma once

#include <QString>

class QVariant;

namespace Norvane {

// The sort direction arrow of a column header: "▲" for ascending (true), "▼" otherwise.
class SortGlyphConverter
{
public:
    static QString Convert(const QVariant& ascending);
};

} // namespace Norvane
