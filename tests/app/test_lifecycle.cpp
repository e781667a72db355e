#include "app/instance.h"
#include "hostrig.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// The host inside the test: the window it builds, and that its end ends the session.
class TestLifecycle : public QObject {
    Q_OBJECT

    QTemporaryDir settings;
    std::unique_ptr<HostRig> rig;

    // A session with the picker open and consent given, which stop() closes and clears.
    bool picking()
    {
        rig->choose();
        if (!QTest::qWaitFor([this] { return rig->coach()->property("choosing").toBool(); }, 10000))
            return false;
        rig->coach()->setProperty("consent", true);
        return !rig->stopped();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(settings.isValid());
        qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
        QCoreApplication::setOrganizationName(QStringLiteral("Murmurline"));
        QCoreApplication::setApplicationName(QStringLiteral("Murmurline"));
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }

    void init()
    {
        QSettings().clear();
        rig = std::make_unique<HostRig>();
        QVERIFY(rig->launch(false));
        QVERIFY(QTest::qWaitForWindowExposed(rig->window()));
    }

    void cleanup() { rig.reset(); }

    void window()
    {
        QQuickWindow* window = rig->window();
        QCOMPARE(window->title(), QStringLiteral("Murmurline"));
        QVERIFY(window->flags() & Qt::WindowStaysOnTopHint);
        QVERIFY(window->isVisible());
        const int chrome = qRound(window->property("chrome").toReal());
        QVERIFY(chrome > 0);
        QCOMPARE(window->width(), 398);
        QCOMPARE(window->minimumSize(), QSize(350, 490 + chrome));
        // The Desk's height, or the screen's where that is smaller.
        const QRect area =
            window->screen()->availableGeometry().marginsRemoved(window->frameMargins());
        QCOMPARE(window->height(), qMin(655 + chrome, area.height()));
        QVERIFY(area.contains(window->geometry()));
        QCOMPARE(window->color(), QColor::fromRgbF(0.073f, 0.083f, 0.102f));
    }

    // Moving or resizing saves the frame under MurmurlineDesk at once.
    void frameIsSaved()
    {
        const QRect frame(40, 30, 420, 540);
        rig->window()->setGeometry(frame);
        QTRY_COMPARE(QSettings().value(QStringLiteral("MurmurlineDesk")).toRect(), frame);
    }

    // A size larger than the screen is cut back to it, where the user left the window.
    void resizingStaysWithinTheScreen()
    {
        QQuickWindow* window = rig->window();
        const QRect area =
            window->screen()->availableGeometry().marginsRemoved(window->frameMargins());
        window->setGeometry(30, 20, 3000, 3000);
        QTRY_COMPARE(window->size(), area.size());
        QCOMPARE(window->position(), QPoint(30, 20));
    }

    // A frame changed just before the window closes is kept, although saving waits for the
    // window to be still.
    void frameIsKeptOnClose()
    {
        const QRect frame(50, 40, 410, 530);
        QSignalSpy moved(rig->window(), &QWindow::yChanged);
        QSignalSpy resized(rig->window(), &QWindow::heightChanged);
        rig->window()->setGeometry(frame);
        // The window has told of its new frame, so the host has seen it too.
        QTRY_VERIFY(!moved.isEmpty() && !resized.isEmpty());
        QCOMPARE(rig->window()->geometry(), frame);
        QVERIFY(rig->window()->close());
        QCOMPARE(QSettings().value(QStringLiteral("MurmurlineDesk")).toRect(), frame);
    }

    // A launch whose instance claim went unanswered says so once, in the error line, and the
    // next session step replaces it.
    void noticeShowsOnce()
    {
        rig = std::make_unique<HostRig>();
        QVERIFY(rig->launch(false, Instance::notice()));
        QVERIFY(QTest::qWaitForWindowExposed(rig->window()));
        QCOMPARE(rig->coach()->property("error").toString(), Instance::notice());
        QVERIFY(Instance::notice().contains(QStringLiteral("did not answer")));
        QVERIFY(picking());
        QTRY_COMPARE(rig->coach()->property("error").toString(), QString());

        // Without one, the error line stays empty.
        rig = std::make_unique<HostRig>();
        QVERIFY(rig->launch(false));
        QCOMPARE(rig->coach()->property("error").toString(), QString());
    }

    // A frame that cannot be saved is told where the other settings problems are, once.
    void unsavedFrameIsTold()
    {
        const QString path = QSettings().fileName();
        rig.reset();
        QFile::remove(path);
        QVERIFY(QDir().mkpath(path));
        rig = std::make_unique<HostRig>();
        QVERIFY(rig->launch(false));
        QVERIFY(QTest::qWaitForWindowExposed(rig->window()));
        QSignalSpy told(rig->settings(), SIGNAL(problemChanged()));
        rig->window()->setGeometry(40, 30, 420, 540);
        QTRY_VERIFY(!told.isEmpty());
        const QString problem = rig->settings()->property("problem").toString();
        QVERIFY2(problem.startsWith(QStringLiteral("The settings could not be saved in ") + path),
                 qPrintable(problem));
        QCOMPARE(problem.count(QStringLiteral("could not be saved")), 1);
        // Moving on fails the same way and tells nothing new.
        rig->window()->setGeometry(50, 40, 420, 540);
        QTRY_COMPARE(rig->window()->x(), 50);
        QVERIFY(rig->window()->close());
        QCOMPARE(told.count(), 1);
        rig.reset();
        QVERIFY(QDir(path).removeRecursively());
    }

    void closingStopsTheSession()
    {
        QVERIFY(picking());
        QVERIFY(rig->window()->close());
        QVERIFY(rig->stopped());
        QVERIFY(!rig->window()->isVisible());
    }

    // Quitting, also with the window already closed, stops the session (again, harmlessly).
    void quittingStopsTheSession_data()
    {
        QTest::addColumn<bool>("closeFirst");
        QTest::newRow("quit") << false;
        QTest::newRow("close, then quit") << true;
    }

    void quittingStopsTheSession()
    {
        QFETCH(bool, closeFirst);
        QVERIFY(picking());
        if (closeFirst)
            QVERIFY(rig->window()->close());
        QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
        QTimer::singleShot(0, qApp, [this] {
            // Consent given again after any close: only the quit itself can clear it now.
            rig->coach()->setProperty("consent", true);
        });
        QCoreApplication::exec();
        QVERIFY(rig->stopped());
    }
};

QTEST_MAIN(TestLifecycle)
#include "test_lifecycle.moc"
