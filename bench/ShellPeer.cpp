// The peer the shell bench measures the program against: two tree views over Qt's own file
// system model on the same two folders, started, listed and paged to the end the same way.
// Prints "frame" the moment its first frame is painted and one line of figures at the end;
// run by ShellBench, not by hand.

#include "BenchSupport.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QTimer>
#include <QTreeView>

#include <cstdio>
#include <optional>

int main(int argc, char** argv)
{
    QElapsedTimer clock;
    clock.start();
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: ShellPeer LEFT RIGHT RIGHT_COUNT\n");
        return 2;
    }
    const QString left = args[1];
    const QString right = args[2];
    const int expected = args[3].toInt();

    const qint64 buildStart = clock.elapsed();
    QWidget window;
    window.resize(1100, 680);
    auto* row = new QHBoxLayout(&window);
    QTreeView* views[2];
    QFileSystemModel* models[2];
    for (int i = 0; i < 2; ++i) {
        models[i] = new QFileSystemModel(&window);
        models[i]->setRootPath(i == 0 ? left : right);
        views[i] = new QTreeView(&window);
        views[i]->setModel(models[i]);
        views[i]->setRootIndex(models[i]->index(i == 0 ? left : right));
        views[i]->setUniformRowHeights(true);
        row->addWidget(views[i]);
    }

    std::optional<Norvane::Bench::UiHeartbeat> heartbeat;
    qint64 buildMs = -1;
    const qint64 constructMs = clock.elapsed() - buildStart;
    qint64 firstFrame = -1;
    qint64 listed = -1;
    struct FrameWatch : QObject
    {
        std::function<void()> OnFrame;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::UpdateRequest && OnFrame) {
                auto done = std::exchange(OnFrame, {});
                QTimer::singleShot(0, done);
            }
            return false;
        }
    } frameWatch;
    frameWatch.OnFrame = [&] {
        firstFrame = clock.elapsed();
        std::fputs("frame\n", stdout);
        std::fflush(stdout);
    };
    window.installEventFilter(&frameWatch);

    const QModelIndex rightRoot = models[1]->index(right);
    QTimer poll;
    const auto pageToEnd = [&] {
        views[1]->setFocus();
        views[1]->setCurrentIndex(models[1]->index(0, 0, rightRoot));
        while (views[1]->currentIndex().row() < models[1]->rowCount(rightRoot) - 1) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
            QApplication::sendEvent(views[1], &press);
            QApplication::processEvents();
        }
        std::printf(
            "first_frame_ms=%lld listing_ms=%lld max_gap_ms=%lld peak_rss_kb=%lld build_ms=%lld construct_ms=%lld\n",
            static_cast<long long>(firstFrame), static_cast<long long>(listed),
            static_cast<long long>(heartbeat->LongestGapMs()), static_cast<long long>(Norvane::Bench::PeakRssKb()),
            static_cast<long long>(buildMs), static_cast<long long>(constructMs));
        std::fflush(stdout);
        QApplication::quit();
    };
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (listed >= 0 || firstFrame < 0)
            return;
        if (models[1]->canFetchMore(rightRoot))
            models[1]->fetchMore(rightRoot);
        if (models[1]->rowCount(rightRoot) >= expected) {
            listed = clock.elapsed();
            poll.stop();
            QTimer::singleShot(0, pageToEnd);
        }
    });
    // Built and shown before the loop runs, as the program builds and shows its window.
    window.show();
    buildMs = clock.elapsed() - buildStart;
    // Measures from here, as the program's stall is measured from its built window on.
    heartbeat.emplace(clock);
    poll.start(1);
    return QApplication::exec();
}
