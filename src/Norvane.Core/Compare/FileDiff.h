#pragma once

#include "Norvane.Core/Compare/DiffRow.h"
#include "Norvane.Core/Content/TextEncoding.h"

#include <QList>
#include <QString>

#include <optional>

namespace Norvane {

enum class DiffMode : qint32 {
    Text = 0,
    Binary = 1,
};

// How one side's text is stored, so a merged result can be written back in the same form.
struct DiffSideInfo
{
    QString EncodingName = QStringLiteral("UTF-8");
    TextEncoding Encoding = TextEncoding::Utf8();
    bool HasBom = false;
    QString Newline = QStringLiteral("\n");
    // False when some bytes did not decode (they became replacement characters): writing
    // the text back would not give those bytes again.
    bool DecodedCleanly = true;

    // The side used wherever no file was read.
    static DiffSideInfo Default() { return {}; }

    bool operator==(const DiffSideInfo&) const = default;
};

struct BinaryComparison
{
    bool Equal = false;
    qint64 FirstDifferenceOffset = -1;
    qint64 LeftLength = 0;
    qint64 RightLength = 0;

    bool operator==(const BinaryComparison&) const = default;
};

// The outcome of comparing two files.
struct FileDiff
{
    DiffMode Mode = DiffMode::Text;
    QList<DiffRow> Rows;
    std::optional<BinaryComparison> Binary;
    DiffSideInfo Left;
    DiffSideInfo Right;
    bool LeftTruncated = false;
    bool RightTruncated = false;
    qint32 Added = 0;
    qint32 Removed = 0;
    qint32 Changed = 0;
    // The two texts differ too much to search for the fewest changes in bounded time: the
    // rows hold every line of both sides in order, paired by position where they differ.
    bool Approximate = false;

    bool operator==(const FileDiff&) const = default;
};

QString ToString(const BinaryComparison& value);
QString ToString(const DiffSideInfo& value);

} // namespace Norvane
