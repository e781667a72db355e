#include "app/host.h"
#include "base/settingsfile.h"
#include "check.h"
#include "coaching/localmodel.h"
#include "desk/palette.h"
#include "listening/hub/cache.h"
#include "listening/hub/command.h"
#include "options.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <cstdio>

namespace {

void print(const QString& text, std::FILE* stream)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

} // namespace

int main(int argc, char** argv)
{
    palette::set();

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const Options given = options(arguments, QProcessEnvironment::systemEnvironment());

    switch (given.mode) {
    case Options::Mode::help: {
        // The usage names the program as it was started, which the application knows.
        const QCoreApplication application(argc, argv);
        print(usage(), stdout);
        return 0;
    }
    case Options::Mode::version:
        print(version() + u'\n', stdout);
        return 0;
    case Options::Mode::check: {
        QCoreApplication application(argc, argv);
        if (!given.warning.isEmpty())
            print(given.warning + u'\n', stderr);
        // The same choice the window would use, the saved one included.
        LocalModel model(LocalModel::chosen(given.model, LocalModel::load(SettingsFile())));
        return check(rulebook(), model);
    }
    case Options::Mode::download: {
        const QCoreApplication application(argc, argv);
        if (!given.warning.isEmpty())
            print(given.warning + u'\n', stderr);
        if (!given.download.isEmpty())
            return hub::downloadCommand(given.download, QProcessEnvironment::systemEnvironment());
        // Without a name, the model the window would use, the saved one included.
        const hub::SpeechModelChoice chosen =
            hub::chosen(given.speech, hub::loadSpeechModel(SettingsFile()));
        if (hub::isFolder(chosen.value)) {
            print(QStringLiteral("The speech model chosen is the folder %1; there is nothing to "
                                 "download.\n")
                      .arg(chosen.value),
                  stderr);
            return 0;
        }
        return hub::downloadCommand(chosen.value, QProcessEnvironment::systemEnvironment());
    }
    case Options::Mode::desktop:
    case Options::Mode::smoke:
        break;
    }
    // The desktop reads the options again once Qt has taken its own (-platform, -display).
    return runDesktop(argc, argv);
}
