/*
 * Calls the Coach's choose and begin steps from a small QML object and checks that the task each
 * returns can be followed to its end. The QML sets a flag in the task's continuation, and the test
 * polls that flag next to the Coach's own fields. The steps run in order, since begin needs the
 * choice and the consent that come before it.
 */
#include "deskfixture.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>

namespace {

// Starts a step from QML and notes when its task has ended.
const QByteArray follower = R"(
import QtQml
import Murmurline.Desk
QtObject {
    property Coach coach
    property bool ended: false
    function choose() { CoachSteps.choose(coach).then(function() { ended = true }) }
    function begin() { CoachSteps.begin(coach).then(function() { ended = true }) }
}
)";

} // namespace

// The Coach's asynchronous steps started from QML: each returns a task that QML can follow.
class TestSteps : public DeskFixture {
    Q_OBJECT

    std::unique_ptr<QObject> make(QObject* coach)
    {
        // The window's own engine compiles the QML. If that fails, the reason is logged and null
        // is returned, which the caller's QVERIFY turns into a failure.
        QQmlComponent component(qmlEngine(window()));
        component.setData(follower, QUrl());
        std::unique_ptr<QObject> object(component.createWithInitialProperties(
            {{QStringLiteral("coach"), QVariant::fromValue(coach)}}));
        if (!object)
            qWarning("%s", qPrintable(component.errorString()));
        return object;
    }

private slots:
    void chooseThenBegin()
    {
        rig->offer({{22, QStringLiteral("Zoom")}});
        // With the listing held there is a stretch in which loading must be true and the task not
        // yet ended; a task that ended too early would be caught there.
        rig->holdListing(true);
        const std::unique_ptr<QObject> steps = make(coach());
        QVERIFY(steps);
        QMetaObject::invokeMethod(steps.get(), "choose");
        QTRY_VERIFY(field("loading").toBool());
        QVERIFY(!steps->property("ended").toBool());
        rig->releaseListing();
        QTRY_VERIFY(steps->property("ended").toBool());
        QVERIFY(field("choosing").toBool());

        // The QML only ever sets the flag to true, so without this reset the end of the first task
        // would pass for that of the second.
        steps->setProperty("ended", false);
        coach()->setProperty("consent", true);
        QMetaObject::invokeMethod(steps.get(), "begin");
        QTRY_VERIFY(steps->property("ended").toBool());
        QVERIFY(field("live").toBool());
    }

    // Without a Coach nothing starts, and the task has ended at once.
    void withoutCoach()
    {
        // The QML calls then() on whatever the step returns, so a null Coach must still yield a
        // task for the flag to be set.
        const std::unique_ptr<QObject> steps = make(nullptr);
        QVERIFY(steps);
        QMetaObject::invokeMethod(steps.get(), "choose");
        QTRY_VERIFY(steps->property("ended").toBool());
        steps->setProperty("ended", false);
        QMetaObject::invokeMethod(steps.get(), "begin");
        QTRY_VERIFY(steps->property("ended").toBool());
        QVERIFY(!field("loading").toBool());
        QVERIFY(!field("choosing").toBool());
    }
};

QTEST_MAIN(TestSteps)
#include "test_steps.moc"
