// How long the real Desk takes with a question whose last letter carries thousands of combining
// marks: pasting it into the entry field (the field's own layout), and coaching it once Return
// is pressed (the guide, the text cuts, the transcript and the cards). Offscreen, drawn in
// software; each figure is the median of five runs. Then the memory a paste of megabytes into
// the notes and the question costs: resident before, at its highest, once the fields have cut
// what they hold, and after Clear.
#include "desk/driver.h"
#include "rig.h"
#include "support/measure.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>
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
    qint64 keystroke;
};

void require(bool holds, const char* what)
{
    if (holds)
        return;
    std::fprintf(stderr, "bench_heavytext: %s\n", what);
    std::exit(1);
}

// Shows the window tall enough for every card, active and drawn, as a user would have it.
void present(QQuickWindow* window, const Driver& driver)
{
    window->resize(398, 1100);
    window->show();
    require(QTest::qWaitForWindowExposed(window), "the window was not shown");
    window->requestActivate();
    require(QTest::qWaitForWindowActive(window), "the window did not become active");
    driver.draw();
}

Times once(int marks)
{
    Rig rig;
    QQuickWindow* window = rig.window();
    Driver driver([window] { return window; });
    present(window, driver);

    const QString question = QStringLiteral("Could you include our second location as well? a") +
                             QString(marks, QChar(0x0301));
    QElapsedTimer timer;
    timer.start();
    require(driver.paste(QStringLiteral("entryField"), question), "the paste did not arrive");
    driver.draw();
    const qint64 paste = timer.restart();
    // One more letter typed after the paste, as the user goes on.
    driver.key(Qt::Key_X);
    driver.draw();
    const qint64 keystroke = timer.restart();
    driver.key(Qt::Key_Return);
    require(QTest::qWaitFor(
                [&] { return rig.coach()->property("cards").value<Cards>().count() == 3; }, 60000),
            "no cards came");
    driver.draw();
    return {paste, timer.elapsed(), keystroke};
}

struct Memory {
    double before, highest, held, cleared;
};

// Resident memory in MB around a paste of `megabytes` into the notes and then the question.
Memory pasted(int megabytes)
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    clear.close();
    Rig rig;
    QQuickWindow* window = rig.window();
    Driver driver([window] { return window; });
    present(window, driver);
    const auto mb = [](double kib) { return kib / 1024.0; };
    Memory memory{mb(measure::usage().rss), 0, 0, 0};

    // 0 stands for a paste just under what the fields hold: a baseline of what the window and
    // its text layout keep once used.
    const qsizetype repeats = megabytes > 0 ? megabytes * 1024 * 1024 / 34 / 2 : 4900 / 34;
    const QString text = QStringLiteral("Can we move the launch to Friday? ").repeated(repeats);
    for (const char* name : {"notesArea", "entryField"}) {
        require(driver.paste(QString::fromLatin1(name), text), "the paste did not arrive");
        require(QTest::qWaitFor(
                    [&] {
                        const int length =
                            driver.item(QString::fromLatin1(name))->property("length").toInt();
                        return length == std::min<qsizetype>(5000, text.size());
                    },
                    60000),
                "the field did not cut the paste");
        driver.draw();
    }
    memory.held = mb(measure::usage().rss);
    driver.key(Qt::Key_Return);
    require(QTest::qWaitFor(
                [&] { return rig.coach()->property("cards").value<Cards>().count() == 3; }, 60000),
            "no cards came");
    driver.draw();
    require(driver.click(QStringLiteral("clearButton")), "Clear was not there");
    require(
        QTest::qWaitFor([&] { return rig.coach()->property("brief").toString().isEmpty(); }, 10000),
        "Clear did not empty the notes");
    driver.draw();
    memory.cleared = mb(measure::usage().rss);
    memory.highest = mb(measure::usage().peak);
    return memory;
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
    std::printf("%-8s %12s %12s %12s\n", "marks", "paste ms", "keystroke ms", "coach ms");
    for (const int marks : {0, 2000, 20000}) {
        QList<qint64> pastes;
        QList<qint64> coaching;
        QList<qint64> keystrokes;
        for (int run = 0; run < 5; ++run) {
            const Times times = once(marks);
            pastes << times.paste;
            coaching << times.coach;
            keystrokes << times.keystroke;
        }
        std::printf("%-8d %12lld %12lld %12lld\n", marks, median(pastes), median(keystrokes),
                    median(coaching));
    }
    std::printf("\n%-10s %10s %10s %10s %10s\n", "paste MB", "before", "highest", "cut", "cleared");
    for (const int megabytes : {0, 1, 3}) {
        const Memory memory = pasted(megabytes);
        std::printf("%-10d %10.1f %10.1f %10.1f %10.1f\n", megabytes, memory.before, memory.highest,
                    memory.held, memory.cleared);
    }
    return 0;
}
