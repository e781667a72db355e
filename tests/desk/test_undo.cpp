#include "deskfixture.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

// Clear empties the session, the typed question and the notes, and offers for a few seconds to
// bring all of it back.
class TestUndo : public DeskFixture {
    Q_OBJECT

    // The session as Clear finds it: notes, a practice question with the model's cards, and a
    // question half typed.
    bool fill()
    {
        rig->setAvailable(true);
        rig->answer({QStringLiteral("We can add the second site."),
                     QStringLiteral("Which date suits you?"),
                     QStringLiteral("Check the scope before agreeing.")});
        if (!type(QStringLiteral("notesArea"), QStringLiteral("Acme, two sites")) ||
            !click(QStringLiteral("chip0")))
            return false;
        if (!QTest::qWaitFor([this] { return field("engine").toInt() == 3; }, 10000))
            return false;
        return type(QStringLiteral("entryField"), QStringLiteral("And the budget"));
    }

    QVariantList state() const
    {
        return {field("source"), field("brief"),  field("words"),
                field("cards"),  field("engine"), text(QStringLiteral("entryField"))};
    }

private slots:
    // Undo brings back exactly what Clear took, the notes and the typed question included.
    void undoRestoresWhatWasCleared()
    {
        QVERIFY(fill());
        const QVariantList before = state();
        QCOMPARE(before.at(1).toString(), QStringLiteral("Acme, two sites"));
        QCOMPARE(before.at(5).toString(), QStringLiteral("And the budget"));

        QVERIFY(click(QStringLiteral("clearButton")));
        QTRY_VERIFY(shows(QStringLiteral("emptyState")));
        QCOMPARE(field("brief").toString(), QString());
        QCOMPARE(text(QStringLiteral("entryField")), QString());
        QVERIFY(shows(QStringLiteral("undoBar")));
        // The focus goes to Undo, so that Return brings it all back at once.
        QTRY_COMPARE(window()->activeFocusItem(), item(QStringLiteral("undoButton")));

        key(Qt::Key_Return);
        QTRY_VERIFY(shows(QStringLiteral("transcriptView")));
        QCOMPARE(state(), before);
        QCOMPARE(text(QStringLiteral("notesArea")), QStringLiteral("Acme, two sites"));
        QVERIFY(!shows(QStringLiteral("undoBar")));
        QVERIFY(!field("undoable").toBool());
    }

    // The offer ends by itself after a while, or as soon as something new is typed or coached;
    // what was cleared then stays cleared.
    void offerEnds_data()
    {
        QTest::addColumn<QString>("then");
        QTest::newRow("time") << QStringLiteral("time");
        QTest::newRow("new notes") << QStringLiteral("notes");
        QTest::newRow("a practice question") << QStringLiteral("practice");
        QTest::newRow("a typed question") << QStringLiteral("typing");
    }

    void offerEnds()
    {
        QFETCH(QString, then);
        QVERIFY(fill());
        QVERIFY(click(QStringLiteral("clearButton")));
        QTRY_VERIFY(shows(QStringLiteral("undoBar")));
        if (then == QLatin1String("time"))
            item(QStringLiteral("undoBar"))->setProperty("timeout", 200);
        else if (then == QLatin1String("notes"))
            QVERIFY(type(QStringLiteral("notesArea"), QStringLiteral("Beta")));
        else if (then == QLatin1String("practice"))
            QVERIFY(click(QStringLiteral("chip1")));
        else
            QVERIFY(type(QStringLiteral("entryField"), QStringLiteral("Hi")));
        QTRY_VERIFY(!field("undoable").toBool());
        QTRY_VERIFY(!shows(QStringLiteral("undoBar")));
        bool undone = true;
        QVERIFY(QMetaObject::invokeMethod(coach(), "undoClear", Q_RETURN_ARG(bool, undone)));
        QVERIFY(!undone);
        QVERIFY(field("brief").toString() != QLatin1String("Acme, two sites"));
    }
};

QTEST_MAIN(TestUndo)
#include "test_undo.moc"
