/*
 * Turns worker requests and responses into JSON text and back. Writing builds an object member by
 * member and passes it to one shared writer; reading parses a line into an object and takes each
 * member through typed readers that supply a default when it is missing. The two directions depend
 * on each other: members that the writer leaves out must be ones whose default in the reader means
 * the same. A member of the wrong type raises FormatError, and names that are not looked up are
 * ignored.
 */
#include "Norvane.Core/Elevation/WorkerProtocol.h"

#include "Norvane.Core/Errors.h"
#include "Norvane.Core/Json/JsonReader.h"
#include "Norvane.Core/Json/JsonValue.h"
#include "Norvane.Core/Json/JsonWriter.h"

namespace Norvane {

namespace detail {
namespace {

// An absent text is written as null, which ReadText turns back into none, while an empty string
// stays an empty string.
JsonValue OptionalText(const std::optional<QString>& text)
{
    return text ? JsonValue(*text) : JsonValue(nullptr);
}

// Both Serialize overloads end here, so requests and responses share one set of writing options.
// No line ending is added at this point.
QByteArray WriteLine(const JsonValue& value)
{
    JsonWriteOptions options = JsonWriteOptions::Compact();
    options.Escape = JsonWriteOptions::Escaping::Minimal;
    return JsonWriter::Write(value, options);
}

// Being noreturn, it lets the readers use the value right after the check without an else branch.
[[noreturn]] void WrongType(const QString& key, const char* expected)
{
    throw FormatError(QStringLiteral("The member '%1' must be %2.").arg(key, QLatin1String(expected)));
}

// Missing and null both give none; a number or a boolean is refused, not converted to text.
std::optional<QString> ReadText(const JsonValue& object, const QString& key)
{
    const JsonValue* value = object.Find(key);
    if (value == nullptr || value->IsNull())
        return std::nullopt;
    if (!value->IsString())
        WrongType(key, "a string or null");
    return value->ToString();
}

// Missing means false, but null is an error here, unlike in ReadText.
bool ReadBool(const JsonValue& object, const QString& key)
{
    const JsonValue* value = object.Find(key);
    if (value == nullptr)
        return false;
    if (!value->IsBool())
        WrongType(key, "true or false");
    return value->ToBool();
}

// Missing gives 0, so a caller that must tell "not given" from 0 has to look the member up first,
// as DeserializeRequest does for "Mode".
qint64 ReadInt64(const JsonValue& object, const QString& key)
{
    const JsonValue* value = object.Find(key);
    if (value == nullptr)
        return 0;
    if (!value->IsInteger())
        WrongType(key, "an integer");
    return value->ToInt64();
}

// None for the literal null; anything else must be an object.
std::optional<JsonValue> ParseObject(const QByteArray& line)
{
    // A copy, because a UTF-8 byte order mark at the start is cut off before parsing and the
    // caller's line must stay unchanged.
    QByteArray text = line;
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    JsonValue value = JsonReader::ParseStrict(text);
    if (value.IsNull())
        return std::nullopt;
    if (!value.IsObject())
        throw FormatError(QStringLiteral("A message must be a JSON object."));
    return value;
}

} // namespace
} // namespace detail

// Path and Target are written even when unset, as null, and both flags even when false. Mode
// travels as a decimal number: octal 0644 is written as 420.
QByteArray WorkerJsonContext::Serialize(const WorkerRequest& request)
{
    JsonValue object = JsonValue::MakeObject();
    object.AppendMember(QStringLiteral("Op"), request.Op);
    object.AppendMember(QStringLiteral("Path"), detail::OptionalText(request.Path));
    object.AppendMember(QStringLiteral("Target"), detail::OptionalText(request.Target));
    object.AppendMember(QStringLiteral("Recursive"), request.Recursive);
    object.AppendMember(QStringLiteral("Overwrite"), request.Overwrite);
    // Only a copy that names a mode carries the member; every other line stays as it was.
    if (request.Mode)
        object.AppendMember(QStringLiteral("Mode"), *request.Mode);
    return detail::WriteLine(object);
}

QByteArray WorkerJsonContext::Serialize(const WorkerResponse& response)
{
    JsonValue object = JsonValue::MakeObject();
    object.AppendMember(QStringLiteral("Ok"), response.Ok);
    object.AppendMember(QStringLiteral("Error"), detail::OptionalText(response.Error));
    // Null stands for no listing at all and [] for a listing with nothing in it;
    // DeserializeResponse keeps the two apart.
    if (response.Entries) {
        JsonValue entries = JsonValue::MakeArray();
        for (const WorkerEntry& entry : *response.Entries) {
            JsonValue item = JsonValue::MakeObject();
            item.AppendMember(QStringLiteral("Name"), entry.Name);
            item.AppendMember(QStringLiteral("Dir"), entry.Dir);
            item.AppendMember(QStringLiteral("Size"), entry.Size);
            item.AppendMember(QStringLiteral("ModifiedTicks"), entry.ModifiedTicks);
            item.AppendMember(QStringLiteral("Hidden"), entry.Hidden);
            // An ordinary entry omits all three link members; the reader then fills in false, an
            // empty text and 0. LinkTarget and LinkOwner therefore mean something only when Link
            // is true.
            if (entry.Link) {
                item.AppendMember(QStringLiteral("Link"), true);
                item.AppendMember(QStringLiteral("LinkTarget"), entry.LinkTarget);
                item.AppendMember(QStringLiteral("LinkOwner"), entry.LinkOwner);
            }
            entries.Append(std::move(item));
        }
        object.AppendMember(QStringLiteral("Entries"), std::move(entries));
    } else {
        object.AppendMember(QStringLiteral("Entries"), nullptr);
    }
    object.AppendMember(QStringLiteral("Canceled"), response.Canceled);
    // Only a listing that left something out carries the member; every other line stays as
    // it always was.
    if (!response.Unlisted.isEmpty()) {
        JsonValue unlisted = JsonValue::MakeArray();
        for (const WorkerUnlisted& item : response.Unlisted) {
            JsonValue value = JsonValue::MakeObject();
            value.AppendMember(QStringLiteral("Name"), item.Name);
            value.AppendMember(QStringLiteral("Reason"), item.Reason);
            unlisted.Append(std::move(value));
        }
        object.AppendMember(QStringLiteral("Unlisted"), std::move(unlisted));
    }
    // Left out when unset, not written as null like Error; ReadText gives none for either form.
    if (response.Path)
        object.AppendMember(QStringLiteral("Path"), *response.Path);
    return detail::WriteLine(object);
}

// None comes back only for the literal null; text that is not an object throws. "{}" is accepted
// and gives an empty Op, no paths, false flags and no mode, so the caller has to handle an Op it
// does not know.
std::optional<WorkerRequest> WorkerJsonContext::DeserializeRequest(const QByteArray& line)
{
    const std::optional<JsonValue> object = detail::ParseObject(line);
    if (!object)
        return std::nullopt;
    WorkerRequest request;
    request.Op = detail::ReadText(*object, QStringLiteral("Op")).value_or(QString());
    request.Path = detail::ReadText(*object, QStringLiteral("Path"));
    request.Target = detail::ReadText(*object, QStringLiteral("Target"));
    request.Recursive = detail::ReadBool(*object, QStringLiteral("Recursive"));
    request.Overwrite = detail::ReadBool(*object, QStringLiteral("Overwrite"));
    // Looked up first because ReadInt64 alone would make a missing mode 0, which is a real mode
    // that grants nothing, and would refuse null. Either one leaves Mode unset.
    if (const JsonValue* mode = object->Find(QStringLiteral("Mode")); mode != nullptr && !mode->IsNull())
        request.Mode = detail::ReadInt64(*object, QStringLiteral("Mode"));
    return request;
}

// The counterpart of Serialize for responses. The result is returned only after the whole line has
// been read, so one bad member or element rejects the line and no partial response gets out.
std::optional<WorkerResponse> WorkerJsonContext::DeserializeResponse(const QByteArray& line)
{
    const std::optional<JsonValue> object = detail::ParseObject(line);
    if (!object)
        return std::nullopt;
    WorkerResponse response;
    response.Ok = detail::ReadBool(*object, QStringLiteral("Ok"));
    response.Error = detail::ReadText(*object, QStringLiteral("Error"));
    const JsonValue* entries = object->Find(QStringLiteral("Entries"));
    // Missing or null leaves Entries unset; an empty array sets it to an empty list.
    if (entries != nullptr && !entries->IsNull()) {
        if (!entries->IsArray())
            detail::WrongType(QStringLiteral("Entries"), "an array or null");
        QList<WorkerEntry> list;
        list.reserve(entries->Size());
        for (const JsonValue& item : entries->Elements()) {
            // Checked before the members are read, since the readers below look names up in an
            // object.
            if (!item.IsObject())
                detail::WrongType(QStringLiteral("Entries"), "an array of objects");
            WorkerEntry entry;
            entry.Name = detail::ReadText(item, QStringLiteral("Name")).value_or(QString());
            entry.Dir = detail::ReadBool(item, QStringLiteral("Dir"));
            entry.Size = detail::ReadInt64(item, QStringLiteral("Size"));
            entry.ModifiedTicks = detail::ReadInt64(item, QStringLiteral("ModifiedTicks"));
            entry.Hidden = detail::ReadBool(item, QStringLiteral("Hidden"));
            entry.Link = detail::ReadBool(item, QStringLiteral("Link"));
            entry.LinkTarget = detail::ReadText(item, QStringLiteral("LinkTarget")).value_or(QString());
            entry.LinkOwner = detail::ReadInt64(item, QStringLiteral("LinkOwner"));
            list.append(entry);
        }
        response.Entries = std::move(list);
    }
    response.Canceled = detail::ReadBool(*object, QStringLiteral("Canceled"));
    // Missing, null and [] all end as an empty list here, which is why the writer can drop the
    // member when there is nothing to tell.
    const JsonValue* unlisted = object->Find(QStringLiteral("Unlisted"));
    if (unlisted != nullptr && !unlisted->IsNull()) {
        if (!unlisted->IsArray())
            detail::WrongType(QStringLiteral("Unlisted"), "an array or null");
        for (const JsonValue& item : unlisted->Elements()) {
            if (!item.IsObject())
                detail::WrongType(QStringLiteral("Unlisted"), "an array of objects");
            // The values are matched by position, so Name and Reason must keep this order in
            // WorkerUnlisted; both are texts, and a swap would still compile.
            response.Unlisted.append({ detail::ReadText(item, QStringLiteral("Name")).value_or(QString()),
                detail::ReadText(item, QStringLiteral("Reason")).value_or(QString()) });
        }
    }
    response.Path = detail::ReadText(*object, QStringLiteral("Path"));
    return response;
}

} // namespace Norvane
