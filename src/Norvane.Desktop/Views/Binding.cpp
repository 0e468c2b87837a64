/*
 * Ties properties and commands to widgets at run time through Qt's meta-object system. Link checks
 * both properties, creates a PropertyLink, connects the source's change signal and copies the
 * first value; TwoWay then connects the target's signal to the same link for the way back. Loops
 * end because a link writes only differing values and ignores the source's signals during its own
 * write-back. Commands need no link object: Tie uses two plain connections.
 */
#include "Norvane.Desktop/Views/Binding.h"

#include "Norvane.App/Mvvm/AsyncCommand.h"
#include "Norvane.App/Mvvm/Command.h"
#include "Norvane.Core/Errors.h"

#include <QAbstractButton>
#include <QMetaProperty>
#include <QObject>
#include <QPointer>

namespace Norvane {

namespace detail {

// One property link, a child of its target. Copies are made only when the values differ, so
// a write-back that the source echoes with its own change signal ends there.
class PropertyLink : public QObject
{
    Q_OBJECT
public:
    PropertyLink(QObject* source, QMetaProperty sourceProperty, QObject* target, QMetaProperty targetProperty,
        Binding::Converter convert)
        : QObject(target)
        , m_source(source)
        , m_sourceProperty(sourceProperty)
        , m_target(target)
        , m_targetProperty(targetProperty)
        , m_convert(std::move(convert))
    {
        // The target deletes the link as its child; the source's end needs this connection. Until
        // the deferred deletion runs, m_source is already null and both slots do nothing.
        connect(source, &QObject::destroyed, this, &QObject::deleteLater);
    }

public slots:
    void SourceChanged()
    {
        if (!m_source || m_writing)
            return;
        QVariant value = m_sourceProperty.read(m_source);
        if (m_convert)
            value = m_convert(value);
        // Compared after conversion, so source changes that convert to the same value leave the
        // target untouched.
        if (m_targetProperty.read(m_target) != value)
            m_targetProperty.write(m_target, value);
    }

    void TargetChanged()
    {
        if (!m_source)
            return;
        const QVariant value = m_targetProperty.read(m_target);
        if (m_sourceProperty.read(m_source) == value)
            return;
        // The source's signals are ignored until its setter has returned, then its value is read
        // once. If the target holds 120 and the setter limits it to 100, SourceChanged writes 100
        // to the target; the target's signal comes back here, finds 100 on both sides and stops.
        m_writing = true;
        m_sourceProperty.write(m_source, value);
        m_writing = false;
        // The model may have refused or adjusted the value: show what it holds.
        SourceChanged();
    }

private:
    QPointer<QObject> m_source;
    QMetaProperty m_sourceProperty;
    // A plain pointer is enough, since the link is the target's child and does not outlive it.
    QObject* m_target;
    QMetaProperty m_targetProperty;
    Binding::Converter m_convert;
    bool m_writing = false;
};

} // namespace detail

namespace {

QMetaProperty PropertyOf(const QObject* object, const char* name, const char* what)
{
    if (!object)
        throw ArgumentError(QString::fromLatin1(what));
    const int index = object->metaObject()->indexOfProperty(name);
    // The error names the end and the property, such as "target.text".
    if (index < 0)
        throw ArgumentError(QString::fromLatin1(what) + QLatin1Char('.') + QString::fromLatin1(name));
    return object->metaObject()->property(index);
}

void ConnectNotify(QObject* sender, const QMetaProperty& property, detail::PropertyLink* link, const char* slot)
{
    // The signal is known only at run time, so the connection is made from meta-methods. The slot
    // must be given as its full signature, "SourceChanged()"; taking no arguments, it fits notify
    // signals with or without parameters.
    const int slotIndex = link->metaObject()->indexOfSlot(slot);
    QObject::connect(sender, property.notifySignal(), link, link->metaObject()->method(slotIndex));
}

detail::PropertyLink* Link(QObject* source, const char* sourceProperty, QObject* target, const char* targetProperty,
    Binding::Converter convert)
{
    const QMetaProperty from = PropertyOf(source, sourceProperty, "source");
    const QMetaProperty to = PropertyOf(target, targetProperty, "target");
    if (!from.hasNotifySignal())
        throw ArgumentError(QStringLiteral("source.") + QString::fromLatin1(sourceProperty));
    auto* link = new detail::PropertyLink(source, from, target, to, std::move(convert));
    ConnectNotify(source, from, link, "SourceChanged()");
    // Copies the current value at once; later copies wait for the signal.
    link->SourceChanged();
    return link;
}

// A template, so that both command types share this code through their equally named members.
template <typename CommandType> void Tie(QAbstractButton* button, CommandType* command)
{
    if (!button)
        throw ArgumentError(QStringLiteral("button"));
    if (!command)
        throw ArgumentError(QStringLiteral("command"));
    button->setEnabled(command->CanExecute());
    // The button is the context object, so the connection ends when either side is destroyed and
    // the lambda never meets a dead pointer. The click connection below uses the command in the
    // same way.
    QObject::connect(command, &CommandType::CanExecuteChanged, button,
        [button, command] { button->setEnabled(command->CanExecute()); });
    QObject::connect(button, &QAbstractButton::clicked, command, [command] { command->Execute(); });
}

} // namespace

void Binding::OneWay(
    QObject* source, const char* sourceProperty, QObject* target, const char* targetProperty, Converter convert)
{
    Link(source, sourceProperty, target, targetProperty, std::move(convert));
}

void Binding::TwoWay(QObject* source, const char* sourceProperty, QObject* target, const char* targetProperty)
{
    // Checked before Link, so a target without a change signal throws before a one-way link has
    // been left behind.
    const QMetaProperty to = PropertyOf(target, targetProperty, "target");
    if (!to.hasNotifySignal())
        throw ArgumentError(QStringLiteral("target.") + QString::fromLatin1(targetProperty));
    auto* link = Link(source, sourceProperty, target, targetProperty, {});
    // Connected after the first copy, so that copy is not sent back to the source.
    ConnectNotify(target, to, link, "TargetChanged()");
}

void Binding::ToCommand(QAbstractButton* button, Command* command)
{
    Tie(button, command);
}

void Binding::ToCommand(QAbstractButton* button, AsyncCommand* command)
{
    Tie(button, command);
}

} // namespace Norvane

#include "Binding.moc"
