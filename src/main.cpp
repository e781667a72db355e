#include "app/host.h"
#include "check.h"
#include "coaching/localmodel.h"
#include "desk/palette.h"

#include <QCoreApplication>
#include <QProcessEnvironment>

int main(int argc, char** argv)
{
    palette::set();

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    if (hasSwitch(arguments, QStringLiteral("--test"))) {
        QCoreApplication application(argc, argv);
        LocalModel model(LocalModel::settings(arguments, QProcessEnvironment::systemEnvironment()));
        return check(rulebook(), model);
    }
    return runDesktop(argc, argv, arguments);
}
