#pragma once

#include "Norvane.Core/Errors.h"
#include "Norvane.Core/Flags.h"

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <memory>
#include <optional>

namespace Norvane {

enum class RegexOptions : unsigned {
    None = 0,
    // Without it, matching folds case by Unicode simple case mapping (no culture rules).
    MatchCase = 1,
};
NORVANE_FLAGS(RegexOptions)

// A match ran past the match or depth limit. The limits stand for the tools' 2-second bound:
// a catastrophic pattern fails fast instead of hanging a scan.
class RegexMatchLimitError : public TimeoutError
{
public:
    RegexMatchLimitError();
};

// One match: its start and length in code units of the subject (bytes for UTF-8 subjects,
// UTF-16 units for QString subjects).
struct RegexMatch
{
    qsizetype Start = 0;
    qsizetype Length = 0;
    bool operator==(const RegexMatch&) const = default;
};

// The one regular-expression engine of the program (PCRE2 syntax, UTF + Unicode properties,
// JIT when available). One compiled value serves both subject widths: raw UTF-8 bytes
// (invalid sequences never match and never fail) and QString text. A value is immutable and
// may be used from several threads at once; copies share the compiled code.
class Regex
{
public:
    // Throws ArgumentError naming `parameterName` with PCRE2's message when the pattern is
    // rejected.
    static Regex Compile(const QString& pattern, RegexOptions options = RegexOptions::None,
        const QString& parameterName = QStringLiteral("pattern"));

    // The pattern that matches `text` literally, every character standing for itself.
    static QString Escape(QStringView text);

    const QString& Pattern() const;
    RegexOptions Options() const;
    // Number of capturing groups (group 0, the whole match, not counted).
    int CaptureCount() const;

    // All matching calls throw RegexMatchLimitError when a limit is hit.
    bool IsMatch(QStringView text) const;
    bool IsMatchUtf8(QByteArrayView utf8) const;
    std::optional<RegexMatch> Match(QStringView text, qsizetype start = 0) const;
    std::optional<RegexMatch> MatchUtf8(QByteArrayView utf8, qsizetype start = 0) const;

    // Replaces every match; the replacement may name groups as $1, ${1} or ${name}, and $$
    // is a dollar sign. A group that did not take part gives the empty text. A replacement
    // naming a group the pattern lacks is an ArgumentError naming "replacement".
    QString Replace(QStringView text, QStringView replacement) const;

    struct Impl;

private:
    explicit Regex(std::shared_ptr<const Impl> impl);
    std::shared_ptr<const Impl> m_impl;
};

} // namespace Norvane
