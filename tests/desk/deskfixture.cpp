/*
 * Gives the Desk's tests their common steps and a fresh Rig around every case. The steps act on
 * the window, wait for the session to follow and return false on failure instead of failing the
 * test, so callers must check the result. goLive() builds on openPicker(), since consent and start
 * come after the picker is open.
 */
#include "deskfixture.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTest>

// Reads rig at each call, so the driver follows the window from case to case and gets null when
// there is no rig.
DeskFixture::DeskFixture() : Driver([this] { return rig ? rig->window() : nullptr; }) {}

DeskFixture::~DeskFixture() = default;

bool DeskFixture::pick(const QString& label) const
{
    return choose(item(QStringLiteral("appPicker")), label);
}

bool DeskFixture::hear(const QString& words) const
{
    // Retries until a recognition task exists to take the words. They arrive with a space in
    // front: "hello" shows as " hello".
    return QTest::qWaitFor([&] { return rig->hear(words); }, 10000) &&
           QTest::qWaitFor([&] { return field("words").toString() == u' ' + words; }, 10000);
}

bool DeskFixture::becomes(const char* flag) const
{
    return QTest::qWaitFor([this, flag] { return field(flag).toBool(); }, 10000);
}

bool DeskFixture::openPicker()
{
    rig->offer({{11, QStringLiteral("Firefox")}, {22, QStringLiteral("Zoom")}});
    if (!click(QStringLiteral("mainAction")))
        return false;
    return becomes("choosing");
}

bool DeskFixture::goLive()
{
    if (!openPicker() || !click(QStringLiteral("consentBox")) ||
        !click(QStringLiteral("startButton")))
        return false;
    return becomes("live");
}

bool DeskFixture::resizeTo(QSize size) const
{
    // Lowers the minimum where needed but never raises it: a minimum of 398 by 600 and a size of
    // 300 by 700 give 300 by 600.
    window()->setMinimumSize(size.boundedTo(window()->minimumSize()));
    window()->resize(size);
    return QTest::qWaitFor([&] { return window()->contentItem()->size() == QSizeF(size); });
}

bool DeskFixture::practise(int chip)
{
    if (!click(QStringLiteral("chip%1").arg(chip)))
        return false;
    return QTest::qWaitFor([this] { return field("cards").value<Cards>().count() == 3; }, 10000);
}

void DeskFixture::initTestCase()
{
    // Drawn in software, so every machine lays the Desk out alike.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

void DeskFixture::init()
{
    rig = std::make_unique<Rig>();
    QVERIFY(window());
    window()->setTitle(QStringLiteral("Murmurline"));
    window()->setFlag(Qt::WindowStaysOnTopHint, true);
    // Tall enough that the main column's content needs no scrolling.
    window()->resize(398, 1100);
    window()->show();
    QVERIFY(QTest::qWaitForWindowExposed(window()));
    window()->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(window()));
}

void DeskFixture::cleanup()
{
    rig.reset();
}
