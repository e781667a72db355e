/*
 * Wires a Listener's callbacks to plain lists and starts it from a coroutine, so a test can read
 * afterwards what was reported and on which thread.
 */
#include "listenerrig.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

namespace {

QCoro::Task<> run(std::shared_ptr<Listener> listener, std::shared_ptr<Started> started)
{
    // The Listener is not kept alive by this wait, as the owner's own coroutine does not.
    QCoro::Task<std::optional<Failure>> task = listener->start(meeting, server);
    // The parameter would otherwise own the Listener for the whole wait.
    listener.reset();
    started->error = co_await std::move(task);
    started->returned = true;
}

} // namespace

ListenerRig::ListenerRig()
{
    listener->update = [this](const QString& text, bool isFinal) {
        // Once true it stays true, so one call off the main thread is enough.
        offMainThread |= QThread::currentThread() != qApp->thread();
        updates.append(text + (isFinal ? QStringLiteral("|1") : QStringLiteral("|0")));
    };
    listener->failed = [this](const QString& message) {
        offMainThread |= QThread::currentThread() != qApp->thread();
        failures.append(message);
    };
}

void ListenerRig::begin()
{
    run(listener, started);
}

std::shared_ptr<ScriptedRecognizer> ListenerRig::running()
{
    // The recognizer is added before the start that is to find it.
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
