// The self-check with a guide whose replies coincide for two practice questions.
#include "check.h"
#include "coaching/model.h"

#include <QCoreApplication>

namespace {
// Fills the model parameter that check() takes. It reports itself unavailable and answers a
// request with a Failure.
class Silent : public Model {
public:
    bool available() const override { return false; }
    QCoro::Task<Outcome<Cards>> suggest(QString, QString, std::shared_ptr<Cancellation>) override
    {
        co_return Failure{QStringLiteral("unused")};
    }
};
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    Rulebook faulty = rulebook();
    faulty.cues = [](const QString& text) {
        Cards cards = cues(text);
        // Only example 1 is altered: it takes over example 0's reply but keeps its other cards, so
        // exactly one pair is made to coincide.
        if (text == examples().at(1))
            cards.reply = cues(examples().at(0)).reply;
        return cards;
    };
    Silent model;
    return check(faulty, model);
}
