#pragma once

#include "coaching/model.h"
#include "coaching/servers.h"

#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <optional>

class QNetworkAccessManager;
class SettingsFile;

// The language model the user runs on this computer behind an OpenAI-compatible chat
// completions API (Ollama, llama.cpp's llama-server, LM Studio, LocalAI).
//
// Construction is all there is to it:
//     LocalModel model(settings); // the address and model name the user gave
// The constructor checks the address (loopback hosts only; a refused one is reported once on
// standard error and the model stays unavailable without ever connecting) and starts the
// availability probe, which runs in the background for the model's whole life. Everything runs
// on the thread that constructs it, which must have an event loop. Destroying the model aborts
// its requests; suggestions still waiting then end with a failure.
class LocalModel : public Model {
    Q_OBJECT
public:
    // Who chose a setting; the settings view says so when it cannot change it.
    enum class Origin { Default, Saved, Environment, CommandLine };

    struct Settings {
        // Base address of the API; requests go to {url}/models and {url}/chat/completions.
        QString url = QStringLiteral("http://127.0.0.1:11434/v1");
        // The model to ask; empty means the first model the server lists.
        QString name;
        // No address was chosen: look for a server at the usual addresses (usualServers()) and
        // use it when exactly one answers; `url` is then only the address shown.
        bool search = false;
        // Where the search looks.
        QStringList searched = usualServers();
        Origin urlOrigin = Origin::Default;
        Origin nameOrigin = Origin::Default;
        // Time between availability probes, and how long one probe may take in all.
        std::chrono::milliseconds interval{5000};
        std::chrono::milliseconds probe{2000};
        // How long one suggestion may take before it fails.
        std::chrono::milliseconds timeout{30000};
    };

    // What the user saved in the settings view; empty fields were not chosen.
    struct Saved {
        QString url;
        QString name;
    };

    // The given settings with the saved choice in the fields that nothing else set (the command
    // line and the environment win), searching the usual addresses when no address is set.
    static Settings chosen(Settings given, const Saved& saved);
    // The saved choice in the settings file, and saving one there.
    static Saved load(const SettingsFile& file);
    // False when the file could not be written; file.problem() says why.
    static bool store(SettingsFile& file, const Saved& saved);

    explicit LocalModel(Settings settings, QObject* parent = nullptr);
    ~LocalModel() override;

    // Uses other settings from now on: the address is checked again and probed at once.
    // Suggestions already asked finish with the server they went to.
    void configure(Settings settings);
    const Settings& current() const { return m_settings; }

    // The answer of the latest probe: the server answered and lists the model.
    bool available() const override;
    Readiness readiness() const override;
    // The named model, else the first one the server listed at the latest probe.
    QString name() const override;
    // The address in use: the set one, or the one the search found.
    QString address() const;

    QCoro::Task<Outcome<Cards>> suggest(QString text, QString brief,
                                        std::shared_ptr<Cancellation> cancellation) override;
    QCoro::Task<> warm(QString brief, std::shared_ptr<Cancellation> cancellation) override;

    // Asks the server which models it lists and, when a model is named that it does not list,
    // says so and names the ones it does; empty otherwise.
    QCoro::Task<QString> advice() override;

    // When the chosen server does not answer and exactly one other local server does, that
    // one's base address, for the user to choose; empty otherwise. readinessChanged tells of
    // every change.
    QString alternative() const;

    // Why the address was refused; empty when it was accepted.
    QString refusal() const;

    // The most an answer of the server may weigh. A reply of 180 tokens is a few kilobytes even
    // with every character escaped; a listing of a thousand models fits as well.
    static constexpr qint64 answerLimit = 256 * 1024;

private:
    QCoro::Task<> probe();
    // GET {base}/models within the answer limit and the probe's time: the listing's body.
    QCoro::Task<Outcome<QByteArray>> list(QUrl base, std::shared_ptr<Cancellation> cancellation);
    // The address to ask: the set one, or the one server that the search finds.
    QCoro::Task<Outcome<QUrl>> locate(std::shared_ptr<Cancellation> cancellation);
    void settle(Readiness readiness, const QString& listed, const QString& alternative = {});
    // One chat request of a single token, as a warm-up sends: false when the server answers it
    // with an error status that the next request would meet as well (no chat at this address,
    // a request it refuses), true otherwise, a time-out or a busy server included.
    QCoro::Task<bool> chats(QUrl base, QString model, QString brief,
                            std::shared_ptr<Cancellation> cancellation);

    Settings m_settings;
    std::optional<QUrl> m_base;
    // The one server the latest search found.
    std::optional<QUrl> m_found;
    QString m_refusal;
    QNetworkAccessManager* m_network = nullptr;
    QTimer m_timer;
    // Counts configure() calls, so that a probe of earlier settings changes nothing.
    int m_generation = 0;
    int m_probingFor = -1;
    Readiness m_readiness = Readiness::Unavailable;
    // The first model of the latest listing, used when no name is set.
    QString m_listed;
    // A chat request of these settings met an error status: the listing alone no longer makes
    // the model ready, a chat request that goes through does.
    bool m_declined = false;
    // The one other local server that answered when the chosen one did not.
    QString m_alternative;
    // Requested when the model is destroyed: every request still out ends then.
    std::shared_ptr<Cancellation> m_closing = std::make_shared<Cancellation>();
};
