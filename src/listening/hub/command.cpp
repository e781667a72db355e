/*
 * Handles one request to download a model by name, from checking the name to returning an exit
 * status. Names that cannot be fetched and models that are already cached are settled before any
 * request is made. Otherwise run() starts as a coroutine and writes its result into locals of
 * downloadCommand(), which waits in a nested event loop until run() quits it. Progress arrives
 * through the downloader's signals, and all the text goes to standard error through print().
 */
#include "listening/hub/command.h"

#include "listening/hub/cache.h"
#include "listening/hub/download.h"

#include <QEventLoop>
#include <cstdio>
#include <unistd.h>

namespace hub {

namespace {

void print(const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

// "model.safetensors  45.2 MB of 151.1 MB (29 %), 11.9 MB/s, 9 s left"
QString line(const Progress& progress)
{
    // Division truncates, so 45.2 of 151.1 MB gives 29, and 100 appears only once done has reached
    // total.
    const int percent = progress.total > 0 ? int(100 * progress.done / progress.total) : 0;
    QString text = QStringLiteral("%1  %2 of %3 (%4 %)")
                       .arg(progress.file, bytes(progress.done), bytes(progress.total))
                       .arg(percent);
    if (progress.rate > 0)
        text += QStringLiteral(", %1/s").arg(bytes(qint64(progress.rate)));
    if (progress.left >= 0)
        text += QStringLiteral(", %1 left").arg(hub::duration(progress.left));
    return text;
}

QCoro::Task<> run(Downloader& downloader, Downloader::Settings settings, int& status,
                  bool& finished, QEventLoop& loop)
{
    const std::shared_ptr<Cancellation> none;
    Outcome<QString> done = co_await downloader.download(settings, none);
    if (done) {
        print(QStringLiteral("%1 is ready in %2\n").arg(settings.name, done.value()));
        status = 0;
    } else {
        print(QStringLiteral("murmurline: %1\n").arg(done.failure().description));
        status = 1;
    }
    finished = true;
    loop.quit();
}

} // namespace

int downloadCommand(const QString& name, const QProcessEnvironment& environment)
{
    if (isFolder(name)) {
        print(QStringLiteral("murmurline: %1 is a folder; only a model on the hub, named like "
                             "openai/whisper-base, can be downloaded.\n")
                  .arg(name));
        return 2;
    }
    if (const QString problem = nameProblem(name); !problem.isEmpty()) {
        print(QStringLiteral("murmurline: %1\n").arg(problem));
        return 2;
    }
    // The cache is looked at before the endpoint is read, so a refused endpoint setting does not
    // get in the way of a model that is already here.
    const QString root = cacheRoot(environment);
    // What is complete in the cache is used as it is, without asking the hub.
    if (const Outcome<Located> found = locate(name, root, environment)) {
        print(QStringLiteral("%1 is already downloaded, in %2\n").arg(name, found.value().folder));
        return 0;
    }
    const Outcome<QUrl> base = endpoint(environment);
    if (!base) {
        print(QStringLiteral("murmurline: %1\n").arg(base.failure().description));
        return 2;
    }

    Downloader downloader;
    // A line that rewrites itself on a terminal; in a log, a line each tenth of the way.
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    // Starts at -1 so that the first report, at tenth 0, is printed too.
    int shownTenth = -1;
    qsizetype shownWidth = 0;
    QObject::connect(&downloader, &Downloader::said,
                     [&](const QString& text) { print(text + u'\n'); });
    QObject::connect(&downloader, &Downloader::progressed, [&](const Progress& progress) {
        const QString text = line(progress);
        if (terminal) {
            // Padding to the previous line's width blanks out its tail: after 60 characters, a
            // text of 55 gets five spaces.
            print(u'\r' + text.leftJustified(shownWidth));
            shownWidth = text.size();
            if (progress.done == progress.total)
                print(QStringLiteral("\n"));
            return;
        }
        const int tenth = progress.total > 0 ? int(10 * progress.done / progress.total) : 0;
        if (tenth != shownTenth) {
            shownTenth = tenth;
            print(text + u'\n');
        }
    });

    QEventLoop loop;
    int status = 1;
    bool finished = false;
    run(downloader, {name, root, base.value()}, status, finished, loop);
    // run() may finish before it ever suspends. Its quit() then comes before exec() and has no
    // effect, so exec() would wait for ever.
    if (!finished)
        loop.exec();
    return status;
}

} // namespace hub
