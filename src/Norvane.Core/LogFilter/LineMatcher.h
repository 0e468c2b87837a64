#pragma once

#include "Norvane.Core/LogFilter/ByteSearch.h"
#include "Norvane.Core/LogFilter/LineMatchOptions.h"
#include "Norvane.Core/Text/Regex.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

namespace Norvane {

// The predicate compiled from one request. Immutable; one is compiled per scan.
class LineMatcher
{
public:
    // Throws ArgumentError when a regular expression (or its whole-word wrapping) is invalid.
    static LineMatcher Compile(const LineMatchOptions& options);

    // One decoded line without its line break. Throws RegexMatchLimitError.
    bool IsMatch(QStringView line) const;
    // One raw line; only meaningful when CanScreenByBytes().
    bool ByteMatch(QByteArrayView line) const;
    bool CanScreenByBytes() const { return m_matchAll || m_hasBytePatterns; }

    // Judges a line of valid UTF-8 (at most the bytes IsMatch would see decoded) exactly
    // as IsMatch judges its decoding, without decoding it; none when only the decoded text
    // can tell.
    std::optional<bool> Utf8Match(QByteArrayView line) const;

    // Where the next line that can match begins its candidate: the position in `bytes`
    // (UTF-8 or Latin-1) at or after `from` of the first place a matching line could hold,
    // or -1 when no line in the rest can match. Lines before the candidate's line cannot
    // match. Only available when CanFindCandidates().
    bool CanFindCandidates() const { return m_candidateKind != CandidateKind::None; }
    // Whether a block holds characters that "ordinal ignoring case" takes for ASCII letters
    // of the patterns (dotless i, long s); FindCandidate then needs the slower screen.
    bool NeedsScreen(QByteArrayView block) const;
    qsizetype FindCandidate(QByteArrayView bytes, qsizetype from, bool screen = true) const;

    static bool IsAscii(QStringView pattern);

    bool MatchAll() const { return m_matchAll; }
    bool Inverted() const { return m_invert; }

private:
    template <typename Hit> bool Judge(int count, Hit hit) const;

    bool m_invert = false;
    PatternCombine m_combine = PatternCombine::Or;
    bool m_matchAll = false;
    bool m_matchCase = false;
    std::vector<Regex> m_regexes;
    QStringList m_texts;
    QStringList m_upperTexts; // text form ignoring case: the texts upper-cased
    std::vector<QByteArray> m_bytePatterns;
    bool m_hasBytePatterns = false;
    bool m_asciiTexts = false;
    std::vector<QByteArray> m_utf8Texts; // text form, MatchCase: the texts as UTF-8
    std::vector<QByteArray> m_upperAsciiTexts; // text form, ignoring case, all ASCII

    enum class CandidateKind { None, Bytes, Screen };
    CandidateKind m_candidateKind = CandidateKind::None;
    std::vector<ByteSearch> m_needles; // any of them starts a candidate
    std::vector<ByteSearch> m_extras; // non-ASCII characters that stand for pattern letters
    std::optional<Regex> m_screen; // Screen: a superset of what the texts match
};

} // namespace Norvane
