#pragma once

#include "Norvane.Core/LogFilter/MatchedLine.h"

#include <QString>

#include <cstdint>

namespace Norvane {

// One shown line of the log filter: a plain row, not a QObject (a run shows up to 200,000).
struct LogLineViewModel
{
    std::int32_t LineNumber = 0;
    QString Text;
    bool IsContext = false;

    static LogLineViewModel From(const MatchedLine& line) { return { line.LineNumber, line.Text, line.IsContext }; }
    QString LineNumberText() const { return LineNumber > 0 ? QString::number(LineNumber) : QString(); }

    bool operator==(const LogLineViewModel&) const = default;
};

} // namespace Norvane

// A million shown lines grow their list by reallocation, not by moving each row.
Q_DECLARE_TYPEINFO(Norvane::LogLineViewModel, Q_RELOCATABLE_TYPE);
