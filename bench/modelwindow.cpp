// Whether a model's cards fit the window without "More": each triple that bench_model --quality
// read from a real model and that passed the screening (the others never show) is laid out by
// the real Desk at its first size, during a call (the client's sentence as the words heard), and
// it counts as not fitting when the Desk cuts a card and offers "More". Offscreen, drawn in
// software, so every machine lays the cards out alike.
//
//   bench_modelwindow ANSWERS.json...
#include "desk/driver.h"
#include "rig.h"

#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTest>
#include <cstdio>
#include <optional>

namespace {

// Whether all three cards show whole; nothing when the Desk never showed them.
std::optional<bool> fits(const Cards& cards, const QString& client)
{
    Rig rig;
    QQuickWindow* window = rig.window();
    Driver driver([window] { return window; });
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        return std::nullopt;
    QObject* coach = rig.coach();
    const auto field = [coach](const char* name) { return coach->property(name); };
    rig.offer({{11, QStringLiteral("Zoom Workplace")}});
    rig.setAvailable(true);
    if (!driver.click(QStringLiteral("mainAction")) ||
        !QTest::qWaitFor([&] { return field("choosing").toBool(); }, 10000) ||
        !driver.click(QStringLiteral("consentBox")) ||
        !driver.click(QStringLiteral("startButton")) ||
        !QTest::qWaitFor([&] { return field("live").toBool(); }, 10000))
        return std::nullopt;
    rig.answer(cards);
    if (!QTest::qWaitFor([&] { return rig.hear(client); }, 10000) ||
        !QTest::qWaitFor([&] { return field("cards").value<Cards>() == cards; }, 10000))
        return std::nullopt;
    driver.draw();
    for (int position = 0; position < 3; ++position) {
        QQuickItem* card = driver.item(QStringLiteral("card%1").arg(position));
        if (!card)
            return std::nullopt;
        if (card->property("cut").toBool())
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "bench_modelwindow: name the answers of bench_model --quality\n");
        return 2;
    }
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        QFile file(QString::fromLocal8Bit(argv[i]));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "bench_modelwindow: cannot read %s\n", argv[i]);
            ok = false;
            continue;
        }
        const QJsonObject document = QJsonDocument::fromJson(file.readAll()).object();
        const QString label = document.value(QLatin1String("label")).toString();
        for (const bool briefed : {false, true}) {
            int all = 0, shown = 0, whole = 0, broken = 0;
            for (const QJsonValue value : document.value(QLatin1String("answers")).toArray()) {
                const QJsonObject answer = value.toObject();
                if (answer.value(QLatin1String("brief")).toString().isEmpty() == briefed)
                    continue;
                ++all;
                if (!answer.value(QLatin1String("accepted")).toBool())
                    continue;
                ++shown;
                const Cards cards{answer.value(QLatin1String("reply")).toString(),
                                  answer.value(QLatin1String("question")).toString(),
                                  answer.value(QLatin1String("check")).toString()};
                const std::optional<bool> fit =
                    fits(cards, answer.value(QLatin1String("client")).toString());
                if (!fit)
                    ++broken;
                whole += fit.value_or(false);
            }
            std::printf("%s | %s | fit the window without \"More\": %d of the %d shown (%.0f %%; "
                        "%d answers)%s\n",
                        qPrintable(label), briefed ? "brief" : "no notes", whole, shown,
                        shown ? 100.0 * whole / shown : 0.0, all,
                        broken ? qPrintable(QStringLiteral(", %1 never shown").arg(broken)) : "");
            std::fflush(stdout);
            ok = ok && broken == 0;
        }
    }
    return ok ? 0 : 1;
}
