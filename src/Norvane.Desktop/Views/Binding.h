#pragma once

#include <QVariant>

#include <functional>

class QAbstractButton;
class QObject;

namespace Norvane {

class AsyncCommand;
class Command;

// How a view follows its model without copying its logic: a widget property kept in step
// with a model's Q_PROPERTY (through its NOTIFY signal), and a button tied to a command.
// Every link lives as long as both ends and is dropped with whichever goes first. A property
// that does not exist, or a one-way source without a change signal, is a programmer's error
// and throws ArgumentError naming it.
class Binding
{
public:
    using Converter = std::function<QVariant(const QVariant&)>;

    // target.targetProperty = convert(source.sourceProperty), now and after every change.
    static void OneWay(QObject* source, const char* sourceProperty, QObject* target, const char* targetProperty,
        Converter convert = {});
    // As OneWay without a converter, and a change of the target property (its change signal:
    // the text of a line edit, the checked state of a box) is written back to the source.
    static void TwoWay(QObject* source, const char* sourceProperty, QObject* target, const char* targetProperty);
    // A click runs the command; the button is enabled while the command can run.
    static void ToCommand(QAbstractButton* button, Command* command);
    static void ToCommand(QAbstractButton* button, AsyncCommand* command);
};

} // namespace Norvane
