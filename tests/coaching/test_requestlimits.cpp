#include "base/text.h"
#include "coaching/chat.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

QString repeated(const QString& unit, qsizetype times)
{
    return unit.repeated(times);
}

QString user(const QByteArray& request)
{
    return QJsonDocument::fromJson(request)
        .object()
        .value(QLatin1String("messages"))
        .toArray()
        .at(1)
        .toObject()
        .value(QLatin1String("content"))
        .toString();
}

// The most any notes and client text may make a request weigh.
constexpr qsizetype heaviest = 56 * 1024;

} // namespace

// What one chat request weighs, whatever text the client or the notes hold.
class TestRequestLimits : public QObject {
    Q_OBJECT
private slots:
    void pathological_data();
    void pathological();
    void ordinary_data();
    void ordinary();
};

void TestRequestLimits::pathological_data()
{
    QTest::addColumn<QString>("notes");
    QTest::addColumn<QString>("text");

    const QString letterAndMarks = u'a' + QString(100000, QChar(0x0301));
    // Every character as heavy as one may be, in the heaviest encoding: supplementary-plane
    // tag characters, four bytes each.
    QString tagged = QString::fromUtf8("\xF0\x9F\x8F\xB4");
    for (int i = 0; i < 100; ++i)
        tagged += QString::fromUtf8("\xF3\xA0\x81\xA7");
    QTest::newRow("one letter, 100,000 marks") << letterAndMarks << letterAndMarks;
    QTest::newRow("every character heavy") << repeated(tagged, 700) << repeated(tagged, 2000);
    QTest::newRow("every character escaped")
        << QString(5000, QChar(0x0001)) << QString(5000, QChar(0x0001));
    // Marks of three bytes each in UTF-8, the most per code unit.
    QTest::newRow("three-byte marks everywhere")
        << repeated(u'e' + QString(40, QChar(0x20D0)), 5000)
        << repeated(u'e' + QString(40, QChar(0x20D0)), 5000);
    QTest::newRow("accents everywhere") << repeated(u'e' + QString(40, QChar(0x0301)), 5000)
                                        << repeated(u'e' + QString(40, QChar(0x0301)), 5000);
}

void TestRequestLimits::pathological()
{
    QFETCH(QString, notes);
    QFETCH(QString, text);

    const QByteArray request = chat::request(QStringLiteral("tiny"), text, notes);
    // The figure the README quotes.
    qInfo("%lld bytes", qint64(request.size()));
    QVERIFY2(request.size() <= heaviest, QByteArray::number(request.size()).constData());
    // Still a request the server can read, with the prompt in it.
    QVERIFY(user(request).contains(QStringLiteral("\n\nBrief: ")));
}

void TestRequestLimits::ordinary_data()
{
    QTest::addColumn<QString>("notes");
    QTest::addColumn<QString>("text");

    const QString family = QString::fromUtf8(
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
    QTest::newRow("prose") << repeated(QStringLiteral("Florist, two shops. "), 30)
                           << repeated(QStringLiteral("Can you do it by Friday? "), 56);
    QTest::newRow("accented") << repeated(QStringLiteral("Cafe\u0301 "), 120)
                              << repeated(QStringLiteral("n\u0303o\u0308 "), 466);
    QTest::newRow("emoji") << repeated(family, 600) << repeated(family + u' ', 700);
    QTest::newRow("chinese") << repeated(QStringLiteral("\u82B1\u5E97"), 300)
                             << repeated(QStringLiteral("\u4F60\u597D"), 700);
}

void TestRequestLimits::ordinary()
{
    QFETCH(QString, notes);
    QFETCH(QString, text);

    // Text at its character limits reaches the prompt whole.
    QVERIFY(text::count(notes) <= 600);
    QVERIFY(text::count(text) <= 1400);
    QCOMPARE(chat::prompt(text, notes), QStringLiteral("Brief: ") + notes +
                                            QStringLiteral("\nClient audio, most recent last: ") +
                                            text);
}

QTEST_GUILESS_MAIN(TestRequestLimits)
#include "test_requestlimits.moc"
