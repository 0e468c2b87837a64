#pragma once

#include "Norvane.Core/Config/NorvaneConfig.h"
#include "Norvane.Core/Json/JsonValue.h"

#include <QByteArray>

#include <memory>

namespace Norvane {

// The settings file format: NorvaneConfig as indented JSON, keys in lower camel case in a
// fixed order, values without a value left out. Reading is tolerant about syntax (comments,
// trailing commas, keys in any letter case) and strict about types.
class ConfigSerializer
{
public:
    static JsonValue ToJson(const NorvaneConfig& config);
    static QByteArray Serialize(const NorvaneConfig& config);

    // The settings in the text, or nullptr when it holds only the literal null. Malformed
    // text throws FormatError; a value of the wrong type anywhere throws InvalidDataError.
    static std::unique_ptr<NorvaneConfig> Deserialize(const QByteArray& utf8);
    static std::unique_ptr<NorvaneConfig> FromJson(const JsonValue& root);
};

} // namespace Norvane
