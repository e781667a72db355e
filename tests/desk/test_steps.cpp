#include "deskfixture.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>

// The Coach's asynchronous steps as the window starts them: the main action button and List
// again discover, Start listening and Ctrl+L in the open panel begin; each shows its progress
// and its end in the Coach's fields.
class TestSteps : public DeskFixture {
    Q_OBJECT

private slots:
    void chooseThenBegin_data()
    {
        QTest::addColumn<bool>("byKeyboard");
        QTest::newRow("buttons") << false;
        QTest::newRow("Ctrl+L") << true;
    }

    void chooseThenBegin()
    {
        QFETCH(bool, byKeyboard);
        rig->offer({{22, QStringLiteral("Zoom")}});
        rig->holdListing(true);
        if (byKeyboard)
            key(Qt::Key_L, Qt::ControlModifier);
        else
            QVERIFY(click(QStringLiteral("mainAction")));
        QTRY_VERIFY(field("loading").toBool());
        QVERIFY(!field("choosing").toBool());
        rig->releaseListing();
        QTRY_VERIFY(field("choosing").toBool());
        QVERIFY(!field("loading").toBool());

        // List again runs the same step with the panel open.
        rig->holdListing(true);
        QVERIFY(click(QStringLiteral("listAgainButton")));
        QTRY_VERIFY(field("loading").toBool());
        rig->releaseListing();
        QTRY_VERIFY(!field("loading").toBool());
        QVERIFY(field("choosing").toBool());

        QVERIFY(click(QStringLiteral("consentBox")));
        QTRY_VERIFY(field("consent").toBool());
        if (byKeyboard)
            key(Qt::Key_L, Qt::ControlModifier);
        else
            QVERIFY(click(QStringLiteral("startButton")));
        QTRY_VERIFY(field("live").toBool());
        QVERIFY(!field("choosing").toBool());
    }

    // Without a Coach nothing starts.
    void withoutCoach()
    {
        QQmlComponent component(qmlEngine(window()));
        component.setData(R"(
import QtQml
import Murmurline.Desk
QtObject {
    Component.onCompleted: { CoachSteps.choose(null); CoachSteps.begin(null) }
}
)",
                          QUrl());
        const std::unique_ptr<QObject> steps(component.create());
        QVERIFY2(steps, qPrintable(component.errorString()));
        QVERIFY(!field("loading").toBool());
        QVERIFY(!field("choosing").toBool());
        QVERIFY(!field("live").toBool());
    }
};

QTEST_MAIN(TestSteps)
#include "test_steps.moc"
