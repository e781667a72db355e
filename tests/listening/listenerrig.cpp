/*
 * Turns the Listener's signals into strings as they come, and runs start() as a detached coroutine
 * whose end shows in the shared Started.
 */
#include "listenerrig.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

namespace {

QCoro::Task<> run(Listener& listener, std::shared_ptr<Started> started)
{
    // The coroutine holds its own share of `started`, and `error` is written before `returned`, so
    // a waiter that sees `returned` can read it.
    started->error = co_await listener.start(meeting, server);
    started->returned = true;
}

} // namespace

ListenerRig::ListenerRig()
{
    QObject::connect(listener.get(), &Listener::update, [this](const QString& text, bool isFinal) {
        // With no context object the lambda runs in the emitting thread, and |= keeps one stray
        // emission on record.
        offMainThread |= QThread::currentThread() != qApp->thread();
        updates.append(text + (isFinal ? QStringLiteral("|1") : QStringLiteral("|0")));
    });
    QObject::connect(listener.get(), &Listener::failed, [this](const QString& message) {
        offMainThread |= QThread::currentThread() != qApp->thread();
        failures.append(message);
    });
}

void ListenerRig::begin()
{
    run(*listener, started);
}

std::shared_ptr<ScriptedRecognizer> ListenerRig::running()
{
    auto recognizer = speech.add(QStringLiteral("en-US"));
    begin();
    if (!QTest::qWaitFor([&] { return started->returned; }, 5000))
        return nullptr;
    return recognizer;
}

void runPostedWork()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    QCoreApplication::processEvents();
}
