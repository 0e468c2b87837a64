#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace Norvane {

// Finds an ASCII needle in a block of bytes, exactly or ignoring ASCII case, by testing two
// of its rarer bytes sixteen positions at a time and confirming each hit; much faster than
// memmem or a regular expression on log text, where the needle's first byte is common.
class ByteSearch
{
public:
    ByteSearch() = default;
    ByteSearch(QByteArray needle, bool ignoreAsciiCase);

    // The first position at or after `from` where the needle occurs, or -1.
    qsizetype Find(QByteArrayView haystack, qsizetype from) const;
    qsizetype Size() const { return m_needle.size(); }

private:
    bool MatchesAt(const char* at) const;

    QByteArray m_needle; // lower-cased when ignoring case
    bool m_ignoreCase = false;
    qsizetype m_first = 0; // the two probe positions in the needle
    qsizetype m_second = 0;
};

// Whether every byte is below 0x80.
bool IsAsciiBytes(QByteArrayView bytes);

} // namespace Norvane
