// Fills a 100,000-row virtual list and scrolls through it, printing how long each step takes and how
// many cells the fill routine was asked for. Run by hand: bench_listview [rows] [scroll steps]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QApplication>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QWidget>

#include "common/ui/listview.h"

using Clock = std::chrono::steady_clock;

namespace {

double msSince(Clock::time_point start)
{
    // A duration in double keeps the fraction, so a step shorter than a millisecond does not print
    // as zero.
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv)
{
    // Has to come before the QApplication, which loads its platform plugin while it is
    // constructed. A platform already set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int steps = argc > 2 ? std::atoi(argv[2]) : 500;
    constexpr int kColumns = 6;

    Common::InitListViewGlobals();
    QWidget parent;
    parent.resize(820, 620);
    Common::ListViewHelper helper;
    helper.Create(&parent, 10, 10, 800, 600);
    helper.FullRowSelect(true);
    helper.GridLines(true);
    for (int i = 0; i < kColumns; ++i)
        helper.InsertColumn(-1, "列" + std::to_string(i), 120);

    long long calls = 0;
    // The count is captured by reference, so each phase below can read it and set it back to zero.
    // Row 5, column 2 gives "好友5 第2列", cut to kCellTextSize bytes with the end mark.
    helper.SetFillHandler([&calls](Common::CellRequest *request, char *text, int) {
        ++calls;
        std::snprintf(text, Common::kCellTextSize, "好友%d 第%d列", request->row, request->column);
    });

    auto start = Clock::now();
    helper.SetItemCount(rows);
    std::printf("SetItemCount(%d): %.2f ms, %lld cells asked\n", rows, msSince(start), calls);

    start = Clock::now();
    // The count is not reset here, so the figure printed for the first paint includes any cells
    // that SetItemCount asked for. The wait for the window is part of the time; if it runs out,
    // the run goes on after a message.
    parent.show();
    if (!QTest::qWaitForWindowExposed(&parent))
        std::printf("window not exposed\n");
    QCoreApplication::processEvents();
    std::printf("show and first paint: %.2f ms, %lld cells asked (%d rows per page)\n", msSince(start), calls,
        helper.GetCountPerPage());

    QTableView *list = helper.GetHwnd();
    QScrollBar *bar = list->verticalScrollBar();
    calls = 0;
    start = Clock::now();
    for (int i = 0; i < steps; ++i) {
        // Spreads the steps evenly from the top to the very end: with a maximum of 998 and 500
        // steps, step 1 goes to 2 and step 499 to 998. The product is taken in long long so that
        // many rows cannot overflow it, and a single step divides by 1 rather than 0.
        bar->setValue(static_cast<int>(static_cast<long long>(bar->maximum()) * i / std::max(1, steps - 1)));
        // Paints at once; update() would only queue a paint, and several steps could merge into
        // one.
        list->viewport()->repaint();
    }
    const double scrolled = msSince(start);
    std::printf("%d scroll steps with a repaint each: %.2f ms (%.3f ms a step), %lld cells asked (%.1f a step)\n",
        steps, scrolled, scrolled / steps, calls, static_cast<double>(calls) / steps);

    calls = 0;
    start = Clock::now();
    for (int i = 0; i < steps; ++i) {
        helper.RedrawVisibleItems();
        // Handles queued paints within the round, so their cost falls inside the measured time.
        QCoreApplication::processEvents();
    }
    const double redrawn = msSince(start);
    std::printf(
        "%d RedrawVisibleItems: %.2f ms (%.3f ms each), %lld cells asked\n", steps, redrawn, redrawn / steps, calls);

    start = Clock::now();
    helper.ClearItems();
    helper.SetItemCount(rows);
    QCoreApplication::processEvents();
    std::printf("ClearItems + SetItemCount(%d): %.2f ms\n", rows, msSince(start));

    Common::FreeListViewGlobals();
    return 0;
}
