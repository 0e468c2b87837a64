#pragma once

#include "Norvane.Desktop/Views/DesktopLifetime.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFuture>
#include <QFutureWatcher>
#include <QPointer>
#include <QPromise>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

namespace Norvane {

namespace detail {

// One question's answer: completed once (the first outcome stays), from any thread. A
// request dropped unanswered (its posted work discarded at shut-down, its dialog destroyed
// with its owner) answers its fallback, so nobody waits for a window that will never come.
template <typename T> class DialogRequest
{
public:
    explicit DialogRequest(T fallback)
        : m_fallback(std::move(fallback))
    {
        m_promise.start();
    }
    ~DialogRequest() { Complete(m_fallback); }
    DialogRequest(const DialogRequest&) = delete;
    DialogRequest& operator=(const DialogRequest&) = delete;

    QFuture<T> Future() { return m_promise.future(); }
    const T& Fallback() const { return m_fallback; }
    // The asker no longer wants the answer (a cancelled copy job).
    bool IsCanceled() { return m_promise.future().isCanceled(); }

    void Complete(T value)
    {
        if (!Claim())
            return;
        m_promise.addResult(std::move(value));
        m_promise.finish();
    }

    void Fail(std::exception_ptr error)
    {
        if (!Claim())
            return;
        m_promise.setException(error);
        m_promise.finish();
    }

private:
    bool Claim()
    {
        std::lock_guard lock(m_mutex);
        return !std::exchange(m_done, true);
    }

    std::mutex m_mutex;
    bool m_done = false;
    QPromise<T> m_promise;
    T m_fallback;
};

// The owner of every question: the main window, while it is shown and the program is not
// shutting down.
inline QWidget* DialogOwner()
{
    QWidget* owner = DesktopLifetime::MainWindow();
    if (!owner || !owner->isVisible() || QCoreApplication::closingDown())
        return nullptr;
    return owner;
}

template <typename Dialog> using DialogResult = std::decay_t<decltype(std::declval<const Dialog&>().Result())>;

// On the UI thread: build the dialog over the owner, open it and tie the request to it.
template <typename Dialog>
void OpenDialog(const std::shared_ptr<DialogRequest<DialogResult<Dialog>>>& request,
    const std::function<Dialog*(QWidget* owner)>& build)
{
    if (request->IsCanceled()) {
        request->Complete(request->Fallback());
        return;
    }
    QWidget* owner = DialogOwner();
    if (!owner) {
        request->Complete(request->Fallback());
        return;
    }
    try {
        Dialog* dialog = build(owner);
        // The answer is handed over on a later turn of the loop, so that no asker's code runs
        // inside the dialog's own closing.
        QObject::connect(dialog, &QDialog::finished, QCoreApplication::instance(), [request, dialog] {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [request, result = dialog->Result()] { request->Complete(result); },
                Qt::QueuedConnection);
        });
        // Destroyed unanswered (with its owner): the fallback.
        QObject::connect(dialog, &QObject::destroyed, QCoreApplication::instance(), [request] {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [request] { request->Complete(request->Fallback()); },
                Qt::QueuedConnection);
        });
        // An asker that gives up takes its question away.
        auto* watcher = new QFutureWatcher<DialogResult<Dialog>>(dialog);
        QObject::connect(watcher, &QFutureWatcherBase::canceled, dialog, &QDialog::reject);
        watcher->setFuture(request->Future());
        dialog->open();
    } catch (...) {
        request->Fail(std::current_exception());
    }
}

// A new request with its fallback, handed to `open`; the future its asker gets.
template <typename Dialog, typename Open> QFuture<DialogResult<Dialog>> Ask(DialogResult<Dialog> fallback, Open open)
{
    auto request = std::make_shared<DialogRequest<DialogResult<Dialog>>>(std::move(fallback));
    QFuture<DialogResult<Dialog>> future = request->Future();
    open(request);
    return future;
}

} // namespace detail

// Shows a question modally over the main window from any thread and returns its answer's
// future at once; the dialog is built on a later turn of the UI thread's loop. `build` makes
// the dialog (a child of the owner it is given) and sets its texts; the answer is the
// dialog's Result() when it closed. Without a main window, or when the question can no longer
// be shown, the answer is `fallback`. An error while building or opening fails the future
// with that error. Cancelling the future closes the dialog.
template <typename Dialog>
QFuture<detail::DialogResult<Dialog>> ShowDialogAsync(
    std::function<Dialog*(QWidget* owner)> build, detail::DialogResult<Dialog> fallback)
{
    return detail::Ask<Dialog>(std::move(fallback), [&build](const auto& request) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) {
            request->Complete(request->Fallback());
            return;
        }
        QMetaObject::invokeMethod(
            app, [request, build = std::move(build)] { detail::OpenDialog<Dialog>(request, build); },
            Qt::QueuedConnection);
    });
}

// As ShowDialogAsync, but on the UI thread only, and the dialog is open when this returns:
// for a window that the keys typed right after its chord belong to.
template <typename Dialog>
QFuture<detail::DialogResult<Dialog>> OpenDialogNowAsync(
    std::function<Dialog*(QWidget* owner)> build, detail::DialogResult<Dialog> fallback)
{
    return detail::Ask<Dialog>(
        std::move(fallback), [&build](const auto& request) { detail::OpenDialog<Dialog>(request, build); });
}

} // namespace Norvane
