/*
 * Makes the extended attributes of one open file match those of another, working on descriptors
 * rather than paths. CarryExtendedAttributes lists the names on both sides, removes what only the
 * target has, then copies the values one by one. Names and values are fetched in two calls, size
 * first and then data, and the pair is repeated when ERANGE tells that the data grew in between.
 * An error throws at once, and changes already made to the target stay.
 */
#include "Norvane.Core/Platform/ExtendedAttributes.h"

#include "Norvane.Core/Errors.h"

#include <cerrno>

#include <sys/xattr.h>

namespace Norvane::Platform {

namespace {

QByteArray AttributeValue(int fd, const QByteArray& name, const QString& shown)
{
    for (;;) {
        const ssize_t size = ::fgetxattr(fd, name.constData(), nullptr, 0);
        if (size < 0)
            break;
        QByteArray value(size, '\0');
        // An empty value skips the second call, because a size of 0 would only ask for the length
        // again.
        const ssize_t got = size == 0 ? 0 : ::fgetxattr(fd, name.constData(), value.data(), value.size());
        if (got >= 0) {
            // The value may have shrunk since it was measured: 20 bytes announced and 12 read
            // leave 12.
            value.truncate(got);
            return value;
        }
        if (errno != ERANGE)
            break;
    }
    ThrowLastErrno(
        QStringLiteral("Could not read the extended attribute '%1' of '%2'").arg(QString::fromUtf8(name), shown));
}

} // namespace

QList<QByteArray> ExtendedAttributeNames(int fd, const QString& shown)
{
    for (;;) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0) {
            if (errno == ENOTSUP)
                return {};
            ThrowLastErrno(QStringLiteral("Could not read the extended attributes of '%1'").arg(shown));
        }
        QByteArray buffer(size, '\0');
        const ssize_t got = size == 0 ? 0 : ::flistxattr(fd, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == ERANGE)
                continue; // one was added meanwhile
            ThrowLastErrno(QStringLiteral("Could not read the extended attributes of '%1'").arg(shown));
        }
        buffer.truncate(got);
        QList<QByteArray> names;
        // Each name ends with a zero byte, so the split gives an empty last piece, which is
        // dropped.
        for (const QByteArray& name : buffer.split('\0')) {
            if (!name.isEmpty())
                names.append(name);
        }
        return names;
    }
}

void CarryExtendedAttributes(int from, int to, const QString& target)
{
    const QList<QByteArray> names = ExtendedAttributeNames(from, target);
    const QString refused = QStringLiteral(
        "The extended attribute '%1' of '%2' could not be carried over to the new file; '%2' is left as it was");
    for (const QByteArray& name : ExtendedAttributeNames(to, target)) {
        // ENODATA means the attribute has already gone, which is the state wanted.
        if (!names.contains(name) && ::fremovexattr(to, name.constData()) != 0 && errno != ENODATA)
            ThrowLastErrno(refused.arg(QString::fromUtf8(name), target));
    }
    for (const QByteArray& name : names) {
        const QByteArray value = AttributeValue(from, name, target);
        // Flags of 0 create the attribute or replace an existing one.
        if (::fsetxattr(to, name.constData(), value.constData(), value.size(), 0) != 0)
            ThrowLastErrno(refused.arg(QString::fromUtf8(name), target));
    }
}

} // namespace Norvane::Platform
