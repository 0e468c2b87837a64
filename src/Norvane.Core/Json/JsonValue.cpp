/*
 * Holds any JSON value in one class: a type tag says which field counts, and the other fields keep
 * their defaults. Arrays and objects share one vector of child values; objects add a vector of
 * keys that runs parallel to it, so index i names the same member in both. Accessors check the tag
 * through Expect before they touch a field, and a mismatch throws InvalidDataError. Lookups scan
 * the keys from the end, which makes the last duplicate win.
 */
#include "Norvane.Core/Json/JsonValue.h"

#include "Norvane.Core/Errors.h"
#include "Norvane.Core/NameComparer.h"

#include <cmath>
#include <limits>
#include <utility>

namespace Norvane {

JsonValue::JsonValue(bool value)
    : m_type(Type::Bool)
    , m_bool(value)
{
}

JsonValue::JsonValue(int value)
    : m_type(Type::Integer)
    , m_integer(value)
{
}

JsonValue::JsonValue(qint64 value)
    : m_type(Type::Integer)
    , m_integer(value)
{
}

JsonValue::JsonValue(double value)
    : m_type(Type::Double)
    , m_double(value)
{
}

JsonValue::JsonValue(QString value)
    : m_type(Type::String)
    , m_string(std::move(value))
{
}

JsonValue::JsonValue(const char* utf8)
    : m_type(Type::String)
    , m_string(QString::fromUtf8(utf8))
{
}

JsonValue::JsonValue(const char16_t* text)
    : m_type(Type::String)
    , m_string(QString::fromUtf16(text))
{
}

JsonValue JsonValue::MakeArray()
{
    JsonValue v;
    v.m_type = Type::Array;
    return v;
}

JsonValue JsonValue::MakeObject()
{
    JsonValue v;
    v.m_type = Type::Object;
    return v;
}

QString JsonValue::TypeName(Type type)
{
    switch (type) {
    case Type::Null:
        return QStringLiteral("null");
    case Type::Bool:
        return QStringLiteral("a boolean");
    case Type::Integer:
        return QStringLiteral("an integer");
    case Type::Double:
        return QStringLiteral("a number");
    case Type::String:
        return QStringLiteral("a string");
    case Type::Array:
        return QStringLiteral("an array");
    case Type::Object:
        return QStringLiteral("an object");
    }
    // Reached only when the argument is not one of the enumerators.
    return {};
}

// The guard behind the typed accessors. Asking a string for its integer throws "Expected an
// integer but found a string."
void JsonValue::Expect(Type type) const
{
    if (m_type != type)
        throw InvalidDataError(QStringLiteral("Expected %1 but found %2.").arg(TypeName(type), TypeName(m_type)));
}

bool JsonValue::ToBool() const
{
    Expect(Type::Bool);
    return m_bool;
}

qint64 JsonValue::ToInt64() const
{
    Expect(Type::Integer);
    return m_integer;
}

int JsonValue::ToInt32() const
{
    // ToInt64 does the type check first, so a Double holding 5.0 throws even though its value is
    // whole. 2147483648 passes that check and fails the range test here.
    const qint64 v = ToInt64();
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        throw InvalidDataError(QStringLiteral("The number %1 does not fit a 32-bit integer.").arg(v));
    return static_cast<int>(v);
}

double JsonValue::ToDouble() const
{
    // Integers widen to double and may round beyond 2^53: 9007199254740993 becomes
    // 9007199254740992.
    if (m_type == Type::Integer)
        return static_cast<double>(m_integer);
    Expect(Type::Double);
    return m_double;
}

const QString& JsonValue::ToString() const
{
    Expect(Type::String);
    return m_string;
}

qsizetype JsonValue::Size() const
{
    Expect(Type::Array);
    return static_cast<qsizetype>(m_values.size());
}

const JsonValue& JsonValue::At(qsizetype index) const
{
    Expect(Type::Array);
    // The test comes before the cast to size_t, which would turn -1 into a huge index.
    if (index < 0 || index >= static_cast<qsizetype>(m_values.size()))
        throw ArgumentOutOfRangeError(
            QStringLiteral("index"), QStringLiteral("Index %1 is outside the array.").arg(index));
    return m_values[static_cast<size_t>(index)];
}

JsonValue& JsonValue::At(qsizetype index)
{
    // Shares the checks of the const overload. Casting const away is legal because this overload
    // runs on a non-const object.
    return const_cast<JsonValue&>(std::as_const(*this).At(index));
}

void JsonValue::Append(JsonValue value)
{
    Expect(Type::Array);
    // May reallocate, so references obtained earlier from At or Elements must not be used
    // afterwards.
    m_values.push_back(std::move(value));
}

const std::vector<JsonValue>& JsonValue::Elements() const
{
    Expect(Type::Array);
    return m_values;
}

qsizetype JsonValue::MemberCount() const
{
    Expect(Type::Object);
    return static_cast<qsizetype>(m_keys.size());
}

const QString& JsonValue::KeyAt(qsizetype index) const
{
    Expect(Type::Object);
    if (index < 0 || index >= static_cast<qsizetype>(m_keys.size()))
        throw ArgumentOutOfRangeError(
            QStringLiteral("index"), QStringLiteral("Index %1 is outside the object.").arg(index));
    return m_keys[static_cast<size_t>(index)];
}

const JsonValue& JsonValue::ValueAt(qsizetype index) const
{
    // Called for its checks alone: it throws for a non-object or a bad index. The range holds for
    // m_values too, because both vectors have the same length.
    KeyAt(index);
    return m_values[static_cast<size_t>(index)];
}

const JsonValue* JsonValue::Find(const QString& key, KeyMatch match) const
{
    Expect(Type::Object);
    // The condition tests i and then decrements it, so the body sees size - 1 down to 0 and an
    // empty object is skipped. With members a:1, a:2 the result points at 2.
    for (size_t i = m_keys.size(); i-- > 0;) {
        const bool same = match == KeyMatch::Exact ? m_keys[i] == key : EqualsOrdinalIgnoreCase(m_keys[i], key);
        if (same)
            return &m_values[i];
    }
    return nullptr;
}

void JsonValue::Set(const QString& key, JsonValue value)
{
    Expect(Type::Object);
    // Searches in the same direction as Find, so the duplicate replaced is the one an exact Find
    // returns. Earlier duplicates stay, and the member keeps its position.
    for (size_t i = m_keys.size(); i-- > 0;) {
        if (m_keys[i] == key) {
            m_values[i] = std::move(value);
            return;
        }
    }
    AppendMember(key, std::move(value));
}

void JsonValue::AppendMember(QString key, JsonValue value)
{
    Expect(Type::Object);
    // Keys and values must grow together, since the lookups use one index for both.
    m_keys.push_back(std::move(key));
    m_values.push_back(std::move(value));
}

bool JsonValue::operator==(const JsonValue& other) const
{
    // Integer 1 equals Double 1.0. Two Integers skip this branch and compare exactly, without
    // rounding through double.
    if (IsNumber() && other.IsNumber() && m_type != other.m_type)
        return ToDouble() == other.ToDouble();
    if (m_type != other.m_type)
        return false;
    switch (m_type) {
    case Type::Null:
        return true;
    case Type::Bool:
        return m_bool == other.m_bool;
    case Type::Integer:
        return m_integer == other.m_integer;
    case Type::Double:
        return m_double == other.m_double;
    case Type::String:
        return m_string == other.m_string;
    case Type::Array:
    case Type::Object:
        // Arrays have no keys, so only their elements decide. For objects the order counts: a:1,
        // b:2 differs from b:2, a:1.
        return m_keys == other.m_keys && m_values == other.m_values;
    }
    return false;
}

} // namespace Norvane
