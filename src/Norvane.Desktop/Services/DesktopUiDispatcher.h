#pragma once

#include "Norvane.App/Services/IUiDispatcher.h"

#include <QObject>
#include <QString>

#include <functional>

namespace Norvane {

// Queues posted work on the Qt event loop of the UI thread, in the order posted, also when
// Post is called on the UI thread itself. An error of the work is caught at this barrier and
// reported, so it can never unwind into the event loop; cancellation is not an error and is
// not reported.
class DesktopUiDispatcher final : public IUiDispatcher
{
public:
    using ErrorReporter = std::function<void(const QString& message)>;

    // Needs the application object; the reporter defaults to a warning in the log.
    explicit DesktopUiDispatcher(ErrorReporter reportError = {});
    ~DesktopUiDispatcher() override;
    DesktopUiDispatcher(const DesktopUiDispatcher&) = delete;
    DesktopUiDispatcher& operator=(const DesktopUiDispatcher&) = delete;

    void Post(std::function<void()> action) override;
    void Post(const QObject* context, std::function<void()> action) override;

private:
    void Queue(const QObject* receiver, std::function<void()> action);

    // Lives on the UI thread; the target of context-free posts.
    QObject* m_receiver;
    ErrorReporter m_reportError;
};

} // namespace Norvane
