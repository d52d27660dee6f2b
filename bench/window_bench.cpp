// window_bench FOLDER [--interact]: starts tavrin's window on FOLDER exactly as
// `tavrin FOLDER` does (offscreen when QT_QPA_PLATFORM=offscreen), waits for
// the listing to be in the list and the window painted once, and ends. Timing
// it from outside gives "from command to last row shown"; its peak memory is
// the window's holding that listing.
//
// With --interact it then times what a user does with a long list: scrolling
// to the end and back, a page at a time, switching through the four list
// styles, and sorting by each column, each step painted; it prints the
// slowest single step in ms.

#include "app/CommandLine.h"
#include "app/TavrinApp.h"
#include "platform/DiskSpaceQuery.h"
#include "platform/ParallelWalker.h"
#include "platform/ProcessLimits.h"
#include "shell/MessageBox.h"
#include "ui/ListingModel.h"
#include "ui/MainFrame.h"
#include "ui/TavrinView.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// Paints the window now and returns the ms it took with the step before it.
double Painted(CMainFrame& frame, QElapsedTimer& clock) {
    frame.repaint();
    QApplication::processEvents();
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    clock.restart();
    return ms;
}

double Interact(CMainFrame& frame) {
    CTavrinView& view = frame.ListView();
    double slowest = 0;
    QElapsedTimer clock;
    clock.start();
    for (auto style : {CTavrinView::EStyle::List, CTavrinView::EStyle::LargeIcons,
                       CTavrinView::EStyle::SmallIcons, CTavrinView::EStyle::Details}) {
        view.SetStyle(style);
        slowest = std::max(slowest, Painted(frame, clock));
    }
    // A heading clicked on a folder of a million rows.
    for (int column = 0; column < CListingModel::ColumnCount; ++column) {
        view.Model().sort(column, Qt::AscendingOrder);
        slowest = std::max(slowest, Painted(frame, clock));
    }
    view.Model().sort(-1);
    slowest = std::max(slowest, Painted(frame, clock));
    QScrollBar* bar = view.CurrentView()->verticalScrollBar();
    for (int page = 0; page < 50 && bar->value() < bar->maximum(); ++page) {
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        slowest = std::max(slowest, Painted(frame, clock));
    }
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    slowest = std::max(slowest, Painted(frame, clock));
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    slowest = std::max(slowest, Painted(frame, clock));
    return slowest;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "--interact") != 0)) {
        std::fputs("usage: window_bench FOLDER [--interact]\n", stderr);
        return 2;
    }
    RaiseOpenFileLimit();
    QApplication application(argc, argv);
    CParallelWalker walker;
    CDiskSpaceQuery disk;
    const std::unique_ptr<IAppDialogs> dialogs = MakeDesktopDialogs(disk);
    CMessageBox boxes;
    CTavrinApp app(walker, disk, *dialogs, boxes, std::filesystem::current_path().string());
    if (const std::optional<int> status = app.InitInstance(ParseCommandLine({argv[1]})))
        return *status;
    CMainFrame& frame = *app.MainFrame();
    // The window is up before the walk ends: wait for the listing to be shown.
    // The refresh ends on this thread, so it cannot end between the check and
    // the wait.
    if (frame.IsWatchingRefresh()) {
        QEventLoop loop;
        QObject::connect(&frame, &CMainFrame::RefreshEnded, &loop, &QEventLoop::quit);
        loop.exec();
    }
    QElapsedTimer clock;
    clock.start();
    Painted(frame, clock);
    const int rows = frame.ListView().List().GetItemCount();
    if (argc == 3)
        std::printf("%d rows; slowest scroll, style or sort step: %.1f ms\n", rows, Interact(frame));
    return 0;
}
