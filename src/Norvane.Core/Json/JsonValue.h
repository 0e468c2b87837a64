#pragma once

#include <QString>
#include <QtGlobal>

#include <vector>

namespace Norvane {

// One JSON value. Objects keep their members in the order they were read or added, and
// integers written without fraction or exponent stay exact 64-bit values. The typed
// accessors are strict: asking a string for a number throws InvalidDataError.
class JsonValue
{
public:
    enum class Type { Null, Bool, Integer, Double, String, Array, Object };
    enum class KeyMatch { Exact, IgnoreCase };

    JsonValue() = default;
    JsonValue(std::nullptr_t) { }
    JsonValue(bool value);
    JsonValue(int value);
    JsonValue(qint64 value);
    JsonValue(double value);
    JsonValue(QString value);
    JsonValue(const char* utf8);
    // Keeps a bare QStringLiteral or char16_t literal from turning into a bool.
    JsonValue(const char16_t* text);

    static JsonValue MakeArray();
    static JsonValue MakeObject();

    Type GetType() const { return m_type; }
    bool IsNull() const { return m_type == Type::Null; }
    bool IsBool() const { return m_type == Type::Bool; }
    bool IsInteger() const { return m_type == Type::Integer; }
    bool IsNumber() const { return m_type == Type::Integer || m_type == Type::Double; }
    bool IsString() const { return m_type == Type::String; }
    bool IsArray() const { return m_type == Type::Array; }
    bool IsObject() const { return m_type == Type::Object; }

    bool ToBool() const;
    // An integer token only; a fraction, an exponent or a value out of range is an error.
    qint64 ToInt64() const;
    int ToInt32() const;
    // Any number.
    double ToDouble() const;
    const QString& ToString() const;

    // Arrays.
    qsizetype Size() const;
    const JsonValue& At(qsizetype index) const;
    JsonValue& At(qsizetype index);
    void Append(JsonValue value);
    const std::vector<JsonValue>& Elements() const;

    // Objects. Lookups return the last member whose key matches, or nullptr.
    qsizetype MemberCount() const;
    const QString& KeyAt(qsizetype index) const;
    const JsonValue& ValueAt(qsizetype index) const;
    const JsonValue* Find(const QString& key, KeyMatch match = KeyMatch::Exact) const;
    bool Contains(const QString& key, KeyMatch match = KeyMatch::Exact) const { return Find(key, match) != nullptr; }
    // Replaces the value of an existing member with exactly this key, else appends one.
    void Set(const QString& key, JsonValue value);
    // Appends a member even when the key exists (the reader keeps duplicates as written).
    void AppendMember(QString key, JsonValue value);

    bool operator==(const JsonValue& other) const;

    static QString TypeName(Type type);

private:
    void Expect(Type type) const;

    Type m_type = Type::Null;
    bool m_bool = false;
    qint64 m_integer = 0;
    double m_double = 0;
    QString m_string;
    // Array elements, or object member values (with their keys in m_keys).
    std::vector<JsonValue> m_values;
    std::vector<QString> m_keys;
};

} // namespace Norvane
