#include "app/host.h"
#include "check.h"
#include "coaching/model.h"
#include "desk/palette.h"

#include <QCoreApplication>

namespace {

// PLACEHOLDER until the local model service lands.
class Absent : public Model {
public:
    bool available() const override { return false; }
    QCoro::Task<Outcome<Cards>> suggest(QString, QString, std::shared_ptr<Cancellation>) override
    {
        co_return Failure{QStringLiteral("No language-model service is available yet.")};
    }
};

} // namespace

int main(int argc, char** argv)
{
    palette::set();

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    if (hasSwitch(arguments, QStringLiteral("--test"))) {
        QCoreApplication application(argc, argv);
        Absent model;
        return check(engine(), model);
    }
    return runDesktop(argc, argv, arguments);
}
