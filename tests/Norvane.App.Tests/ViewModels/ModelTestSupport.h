#pragma once

#include "Norvane.App/Mvvm/ViewModelBase.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFuture>
#include <QLocale>
#include <QStringList>

#include <exception>

namespace Norvane::Testing {

// Runs the event loop until the future has ended, then returns its error (null when it
// succeeded). The long grace only guards against a hang.
template <typename T> std::exception_ptr Await(QFuture<T> future)
{
    QDeadlineTimer deadline(60000);
    while (!future.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!future.isFinished())
        return std::make_exception_ptr(std::runtime_error("the future did not end"));
    try {
        future.waitForFinished();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

template <typename Error> bool Is(std::exception_ptr error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const Error&) {
        return true;
    } catch (...) {
        return false;
    }
}

// The names a model announced, in order.
class ChangeLog
{
public:
    explicit ChangeLog(ViewModelBase& model)
    {
        QObject::connect(
            &model, &ViewModelBase::PropertyChanged, &model, [this](const QString& name) { m_names << name; });
    }
    const QStringList& Names() const { return m_names; }
    void Reset() { m_names.clear(); }

private:
    QStringList m_names;
};

// An English culture for the number texts, put back afterwards.
class EnglishCulture
{
public:
    EnglishCulture() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    ~EnglishCulture() { QLocale::setDefault(m_previous); }

private:
    QLocale m_previous;
};

} // namespace Norvane::Testing
