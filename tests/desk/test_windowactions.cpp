#include "desk/windowactions.h"

#include <QTest>
#include <QWindow>

// The window actions act on the window they are given, and on none when there is none.
class TestWindowActions : public QObject {
    Q_OBJECT

private slots:
    void keepOnTop()
    {
        QWindow window;
        window.setTitle(QStringLiteral("any title"));
        QVERIFY(WindowActions::keepOnTop(&window, true));
        QVERIFY(window.flags() & Qt::WindowStaysOnTopHint);
        QVERIFY(WindowActions::keepOnTop(&window, false));
        QVERIFY(!(window.flags() & Qt::WindowStaysOnTopHint));
        QVERIFY(!WindowActions::keepOnTop(nullptr, true));
    }

    void minimise()
    {
        QWindow window;
        window.resize(200, 200);
        // A hidden window stays hidden: minimising would show it.
        WindowActions::minimise(&window);
        QVERIFY(!window.isVisible());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        WindowActions::minimise(&window);
        QTRY_VERIFY(window.windowStates() & Qt::WindowMinimized);
        WindowActions::minimise(nullptr);
    }
};

QTEST_MAIN(TestWindowActions)
#include "test_windowactions.moc"
