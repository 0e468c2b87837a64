/*
 * Decides whether a line satisfies a filter request, and finds places in a block where a matching
 * line could be. Compile turns the options into regexes or prepared texts, and adds search needles
 * when the patterns are plain ASCII and the result is not inverted. FindCandidate uses those
 * needles to skip ahead, but a candidate is only a hint and its line still has to be judged.
 * IsMatch, ByteMatch and Utf8Match test a line in different forms, and Judge combines their
 * per-pattern hits with And, Or and inversion.
 */
#include "Norvane.Core/LogFilter/LineMatcher.h"

#include "Norvane.Core/NameComparer.h"

#include <array>
#include <cstring>

namespace Norvane {

namespace {

char AsciiUpper(char c)
{
    return (c >= 'a' && c <= 'z') ? char(c - 32) : c;
}

// The needle must already be in upper case; only the haystack is folded during the comparison.
bool ContainsAsciiIgnoringCase(QByteArrayView haystack, const QByteArray& upperNeedle)
{
    const qsizetype n = upperNeedle.size();
    if (n == 0)
        return true;
    const char first = upperNeedle[0];
    const char firstLower = (first >= 'A' && first <= 'Z') ? char(first + 32) : first;
    const char* data = haystack.data();
    for (qsizetype i = 0; i + n <= haystack.size(); ++i) {
        // Rejects most positions on the first byte in either case, which is why the comparison
        // below starts at k = 1.
        if (data[i] != first && data[i] != firstLower)
            continue;
        qsizetype k = 1;
        while (k < n && AsciiUpper(data[i + k]) == upperNeedle[k])
            ++k;
        if (k == n)
            return true;
    }
    return false;
}

// For each ASCII letter, the characters that "ordinal ignoring case" takes for it: its two
// cases and the few others that upper-case to it (dotless i, long s).
const std::array<QString, 128>& OrdinalCaseSets()
{
    // Built once, on first use; later calls return the same table. Entries for characters other
    // than A to Z stay empty.
    static const std::array<QString, 128> sets = [] {
        std::array<QString, 128> result;
        // The two plain cases must come first in each set: Compile skips them with mid(2) to reach
        // the extra characters.
        for (char16_t c = 'A'; c <= 'Z'; ++c)
            result[c] = QString(QChar(c)) + QChar(char16_t(c + 32));
        // The counter is 32 bits wide so that it can pass 0xFFFF and end the loop; a char16_t
        // would wrap to 0.
        for (char32_t c = 0x80; c <= 0xFFFF; ++c) {
            const char16_t upper = OrdinalUpper(char16_t(c));
            if (upper >= 'A' && upper <= 'Z' && !(c >= 0xD800 && c <= 0xDFFF))
                result[upper] += QChar(char16_t(c));
        }
        return result;
    }();
    return sets;
}

// A regular expression that finds every place an ASCII text could match ignoring case by
// "ordinal ignoring case" rules, on UTF-8 or Latin-1 bytes.
QString ScreenPattern(const QStringList& texts)
{
    const auto& sets = OrdinalCaseSets();
    QStringList alternatives;
    for (const QString& text : texts) {
        QString alt;
        for (const QChar ch : text) {
            const char16_t u = ch.unicode();
            const char16_t upper = (u >= 'a' && u <= 'z') ? char16_t(u - 32) : u;
            // Each letter becomes a class of its case forms, so "ab" gives "[Aa][Bb]". Other
            // characters are escaped to stand for themselves.
            if (upper >= 'A' && upper <= 'Z')
                alt += QLatin1Char('[') + sets[upper] + QLatin1Char(']');
            else
                alt += Regex::Escape(QStringView(&ch, 1));
        }
        alternatives.append(alt);
    }
    return alternatives.join(QLatin1Char('|'));
}

} // namespace

bool LineMatcher::IsAscii(QStringView pattern)
{
    for (const QChar c : pattern) {
        if (c.unicode() > 127)
            return false;
    }
    return true;
}

LineMatcher LineMatcher::Compile(const LineMatchOptions& options)
{
    LineMatcher m;
    m.m_invert = options.InvertMatch;
    m.m_combine = options.Combine;
    m.m_matchCase = options.MatchCase;
    const QStringList patterns = options.EffectivePatterns();
    // No usable pattern means that every line matches, or none when inverted; Judge applies that
    // rule.
    if (patterns.isEmpty()) {
        m.m_matchAll = true;
        return m;
    }
    if (options.IsRegex || options.WholeWord) {
        const RegexOptions regexOptions = options.MatchCase ? RegexOptions::MatchCase : RegexOptions::None;
        for (const QString& p : patterns) {
            QString source = options.IsRegex ? p : Regex::Escape(p);
            // The group makes the word boundaries apply to the whole pattern. Without it, a|b
            // would become \ba|b\b, with one boundary on each alternative.
            if (options.WholeWord)
                source = QStringLiteral("\\b(?:") + source + QStringLiteral(")\\b");
            m.m_regexes.push_back(Regex::Compile(source, regexOptions));
        }
        // Leaves before any needles are prepared, since the text of a regex or whole-word pattern
        // is not searched for directly.
        return m;
    }
    m.m_texts = patterns;
    bool allAscii = true;
    for (const QString& p : patterns)
        allAscii = allAscii && IsAscii(p);
    m.m_asciiTexts = allAscii;
    if (options.MatchCase) {
        for (const QString& p : patterns)
            m.m_utf8Texts.push_back(p.toUtf8());
        // ASCII text has the same bytes in UTF-8 and Latin-1, so only then can the patterns be
        // compared with undecoded bytes.
        if (allAscii) {
            m.m_bytePatterns = m.m_utf8Texts;
            m.m_hasBytePatterns = true;
        }
    } else {
        for (const QString& p : patterns) {
            QString upper(p.size(), Qt::Uninitialized);
            // Works one UTF-16 unit at a time, so the length stays the same.
            for (qsizetype i = 0; i < p.size(); ++i)
                upper[i] = QChar(OrdinalUpper(p[i].unicode()));
            m.m_upperTexts.append(upper);
            if (allAscii)
                m.m_upperAsciiTexts.push_back(upper.toLatin1());
        }
    }
    // A matching line (not inverted) holds the first pattern under And, or one of them under
    // Or: the places where they occur are the only candidates.
    if (!options.InvertMatch && allAscii) {
        // Under And a matching line must hold all the patterns, so looking for the first one
        // misses none. Inverted runs get no needles because their matching lines are those without
        // the text.
        const QStringList needles
            = options.Combine == PatternCombine::And ? QStringList { patterns.first() } : patterns;
        for (const QString& n : needles)
            m.m_needles.emplace_back(n.toLatin1(), !options.MatchCase);
        if (options.MatchCase) {
            m.m_candidateKind = CandidateKind::Bytes;
        } else {
            m.m_candidateKind = CandidateKind::Screen;
            // The classes already list the case forms, so the regex itself is compiled to respect
            // case.
            m.m_screen = Regex::Compile(ScreenPattern(needles), RegexOptions::MatchCase);
            const auto& sets = OrdinalCaseSets();
            QString extras;
            for (const QString& n : needles) {
                for (const QChar ch : n) {
                    const char16_t upper = OrdinalUpper(ch.unicode());
                    if (upper < 128) {
                        // Skips the two plain cases, which the byte needles find themselves. What
                        // remains, such as the long s for 's', is collected once per character.
                        for (const QChar e : QStringView(sets[upper]).mid(2)) {
                            if (!extras.contains(e))
                                extras += e;
                        }
                    }
                }
            }
            // Searched for as exact UTF-8 bytes; NeedsScreen uses these to tell whether a block
            // needs the regex.
            for (const QChar e : extras)
                m.m_extras.emplace_back(QString(e).toUtf8(), false);
        }
    }
    return m;
}

// Runs hit(i) for each pattern index and combines the results. With hits true and false, Or gives
// true and And gives false; inversion then flips the result.
template <typename Hit> bool LineMatcher::Judge(int count, Hit hit) const
{
    if (m_matchAll)
        return !m_invert;
    bool any = false;
    bool all = true;
    for (int i = 0; i < count; ++i) {
        const bool h = hit(i);
        any = any || h;
        all = all && h;
        // One hit settles Or. The value of all may be incomplete after this, but Or does not read
        // it.
        if (h && m_combine == PatternCombine::Or)
            break;
    }
    const bool raw = m_combine == PatternCombine::And ? all : any;
    return raw != m_invert;
}

bool LineMatcher::IsMatch(QStringView line) const
{
    // Compile fills either the regexes or the texts, so a non-empty regex list decides the branch.
    // With no patterns at all, the count is 0 and Judge answers from m_matchAll.
    if (!m_regexes.empty())
        return Judge(int(m_regexes.size()), [&](int i) { return m_regexes[size_t(i)].IsMatch(line); });
    if (m_matchCase)
        return Judge(int(m_texts.size()), [&](int i) { return line.contains(m_texts[i], Qt::CaseSensitive); });
    return Judge(int(m_upperTexts.size()), [&](int i) { return ContainsOrdinalIgnoreCase(line, m_upperTexts[i]); });
}

// Meaningful only when Compile has filled the byte patterns (case respected, all patterns ASCII
// and plain) or when everything matches. Otherwise the count is 0 and the answer says nothing
// about the line.
bool LineMatcher::ByteMatch(QByteArrayView line) const
{
    return Judge(int(m_bytePatterns.size()),
        [&](int i) { return line.indexOf(QByteArrayView(m_bytePatterns[size_t(i)])) >= 0; });
}

// An empty result means undecided, not unmatched: the line needs decoding and a call to IsMatch.
std::optional<bool> LineMatcher::Utf8Match(QByteArrayView line) const
{
    if (m_matchAll)
        return !m_invert;
    if (!m_regexes.empty())
        return Judge(int(m_regexes.size()), [&](int i) { return m_regexes[size_t(i)].IsMatchUtf8(line); });
    if (m_matchCase)
        return Judge(
            int(m_utf8Texts.size()), [&](int i) { return line.indexOf(QByteArrayView(m_utf8Texts[size_t(i)])) >= 0; });
    // Both sides must be ASCII. In a line with other characters, a long s could match an 's' in
    // the pattern, which the ASCII comparison would miss.
    if (m_asciiTexts && IsAsciiBytes(line)) {
        return Judge(int(m_upperAsciiTexts.size()),
            [&](int i) { return ContainsAsciiIgnoringCase(line, m_upperAsciiTexts[size_t(i)]); });
    }
    return std::nullopt;
}

// True when the block holds a character that matches an ASCII letter only under the wider case
// rules. The byte needles fold just A to Z and would miss it, so FindCandidate should then be
// called with screen set.
bool LineMatcher::NeedsScreen(QByteArrayView block) const
{
    for (const ByteSearch& extra : m_extras) {
        if (extra.Find(block, 0) >= 0)
            return true;
    }
    return false;
}

qsizetype LineMatcher::FindCandidate(QByteArrayView bytes, qsizetype from, bool screen) const
{
    // Without needles any position may belong to a matching line, so nothing is skipped.
    if (m_candidateKind == CandidateKind::None)
        return from;
    if (m_candidateKind == CandidateKind::Screen && screen) {
        const auto match = m_screen->MatchUtf8(bytes, from);
        return match ? match->Start : -1;
    }
    // Finds the earliest hit of any needle, or -1 if there is none at or after the starting
    // position.
    qsizetype best = -1;
    for (const ByteSearch& needle : m_needles) {
        // Only an earlier hit than the best so far matters.
        const QByteArrayView range = best < 0 ? bytes : bytes.first(std::min(bytes.size(), best + needle.Size()));
        // The shortened range lets a hit start no later than the best so far: with best at 100 and
        // a needle of 5 bytes, only the first 105 bytes are searched. Any hit can therefore
        // replace best without comparing.
        const qsizetype hit = needle.Find(range, from);
        if (hit >= 0)
            best = hit;
    }
    return best;
}

} // namespace Norvane
