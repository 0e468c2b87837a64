/*
 * Runs work on the event loop of the thread that owns the receiving object: the dispatcher's own
 * receiver, placed on the application's thread, or a context given by the caller. Both Post forms
 * check their arguments at once, so a mistake is thrown to the caller, and then share Queue, which
 * wraps the work so that its errors go to the reporter.
 */
#include "Norvane.Desktop/Services/DesktopUiDispatcher.h"

#include "Norvane.Core/Errors.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QThread>

#include <exception>

namespace Norvane {

namespace {
Q_LOGGING_CATEGORY(lcDispatch, "norvane.dispatch")
} // namespace

DesktopUiDispatcher::DesktopUiDispatcher(ErrorReporter reportError)
    : m_receiver(new QObject)
    , m_reportError(std::move(reportError))
{
    auto* app = QCoreApplication::instance();
    if (!app) {
        // A constructor that throws gets no destructor call, so the receiver has to be freed here.
        delete m_receiver;
        throw InvalidOperationError(QStringLiteral("The UI dispatcher needs the application object."));
    }
    if (m_receiver->thread() != app->thread())
        m_receiver->moveToThread(app->thread());
    if (!m_reportError)
        m_reportError = [](const QString& message) { qCWarning(lcDispatch).noquote() << message; };
}

// Work posted with a context is queued on that object instead, so it can still run after the
// dispatcher has gone.
DesktopUiDispatcher::~DesktopUiDispatcher()
{
    // Work still queued for the receiver is dropped with it.
    if (m_receiver->thread() == QThread::currentThread())
        delete m_receiver;
    else
        m_receiver->deleteLater();
}

void DesktopUiDispatcher::Post(std::function<void()> action)
{
    if (!action)
        throw ArgumentError(QStringLiteral("action"));
    Queue(m_receiver, std::move(action));
}

void DesktopUiDispatcher::Post(const QObject* context, std::function<void()> action)
{
    if (!action)
        throw ArgumentError(QStringLiteral("action"));
    if (!context)
        throw ArgumentError(QStringLiteral("context"));
    Queue(context, std::move(action));
}

void DesktopUiDispatcher::Queue(const QObject* receiver, std::function<void()> action)
{
    // The reporter is copied into the work so that a dispatcher destroyed before the work
    // runs leaves nothing dangling.
    auto work = [action = std::move(action), report = m_reportError] {
        try {
            action();
        } catch (const OperationCanceledError&) {
            qCDebug(lcDispatch) << "Posted work was cancelled.";
        } catch (const std::exception& error) {
            report(QString::fromUtf8(error.what()));
        } catch (...) {
            report(QStringLiteral("Posted work failed with an unknown error."));
        }
    };
    // The queued type makes the work wait for the event loop even when the caller is already on
    // the receiver's thread; a direct call would run it inside Post.
    QMetaObject::invokeMethod(const_cast<QObject*>(receiver), std::move(work), Qt::QueuedConnection);
}

} // namespace Norvane
