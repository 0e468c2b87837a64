#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace Norvane {

// A synchronous command of a view model: the action plus the rule whether it may run now.
// Views disable their control while CanExecute is false and refresh it on CanExecuteChanged.
class Command : public QObject
{
    Q_OBJECT

public:
    explicit Command(std::function<void()> execute, std::function<bool()> canExecute = {}, QObject* parent = nullptr);
    ~Command() override;

    bool CanExecute() const;
    // Runs the action when CanExecute allows it; returns whether it ran to its end. An error
    // of the action is reported through Failed and never thrown to the caller, which is
    // usually a slot of the event loop.
    bool Execute();
    // The model calls this when something its rule reads has changed.
    void RaiseCanExecuteChanged();

signals:
    void CanExecuteChanged();
    void Failed(const QString& message);

private:
    std::function<void()> m_execute;
    std::function<bool()> m_canExecute;
};

} // namespace Norvane
