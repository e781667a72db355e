// How long the real Desk takes with a question whose last letter carries thousands of combining
// marks: pasting it into the entry field (the field's own layout), and coaching it once Return
// is pressed (the guide, the text cuts, the transcript and the cards). Offscreen, drawn in
// software; each figure is the median of five runs.
#include "desk/driver.h"
#include "rig.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

struct Times {
    qint64 paste;
    qint64 coach;
};

void require(bool holds, const char* what)
{
    if (holds)
        return;
    std::fprintf(stderr, "bench_heavytext: %s\n", what);
    std::exit(1);
}

Times once(int marks)
{
    Rig rig;
    QQuickWindow* window = rig.window();
    Driver driver([window] { return window; });
    window->resize(398, 1100);
    window->show();
    require(QTest::qWaitForWindowExposed(window), "the window was not shown");
    window->requestActivate();
    require(QTest::qWaitForWindowActive(window), "the window did not become active");
    driver.draw();

    const QString question = QStringLiteral("Could you include our second location as well? a") +
                             QString(marks, QChar(0x0301));
    QElapsedTimer timer;
    timer.start();
    require(driver.paste(QStringLiteral("entryField"), question), "the paste did not arrive");
    driver.draw();
    const qint64 paste = timer.restart();
    driver.key(Qt::Key_Return);
    require(QTest::qWaitFor(
                [&] { return rig.coach()->property("cards").toStringList().size() == 3; }, 60000),
            "no cards came");
    driver.draw();
    return {paste, timer.elapsed()};
}

qint64 median(QList<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication application(argc, argv);
    std::printf("%-8s %12s %12s\n", "marks", "paste ms", "coach ms");
    for (const int marks : {0, 2000, 20000}) {
        QList<qint64> pastes;
        QList<qint64> coaching;
        for (int run = 0; run < 5; ++run) {
            const Times times = once(marks);
            pastes << times.paste;
            coaching << times.coach;
        }
        std::printf("%-8d %12lld %12lld\n", marks, median(pastes), median(coaching));
    }
    return 0;
}
