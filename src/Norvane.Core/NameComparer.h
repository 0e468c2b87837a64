#pragma once

#include <QString>

namespace Norvane {

// How item names of one provider compare. "Ordinal ignoring case" upper-cases each UTF-16
// code unit on its own (no folding of ß or ligatures), and its hash agrees with it.
class NameComparer
{
public:
    enum class Kind { Ordinal, OrdinalIgnoreCase };

    constexpr NameComparer() = default;
    constexpr explicit NameComparer(Kind kind)
        : m_kind(kind)
    {
    }
    static constexpr NameComparer Ordinal() { return NameComparer(Kind::Ordinal); }
    static constexpr NameComparer OrdinalIgnoreCase() { return NameComparer(Kind::OrdinalIgnoreCase); }

    constexpr Kind GetKind() const { return m_kind; }
    bool Equals(const QString& a, const QString& b) const;
    int Compare(const QString& a, const QString& b) const;
    size_t Hash(const QString& value, size_t seed = 0) const;

    constexpr bool operator==(const NameComparer&) const = default;

private:
    Kind m_kind = Kind::Ordinal;
};

// The one upper-casing rule of "ordinal ignoring case".
char16_t OrdinalUpper(char16_t c);
bool EqualsOrdinalIgnoreCase(const QString& a, const QString& b);
int CompareOrdinalIgnoreCase(const QString& a, const QString& b);
int CompareOrdinalIgnoreCase(QStringView a, QStringView b);
// Whether the text holds the needle ignoring case this way; the needle is upper-cased
// already (OrdinalUpper per code unit), so long scans fold only the text.
bool ContainsOrdinalIgnoreCase(QStringView text, QStringView upperNeedle);
size_t HashOrdinalIgnoreCase(const QString& value, size_t seed = 0);

} // namespace Norvane
