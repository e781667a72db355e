#pragma once

#include "coaching/model.h"

#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <optional>

class QNetworkAccessManager;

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
    struct Settings {
        // Base address of the API; requests go to {url}/models and {url}/chat/completions.
        QString url = QStringLiteral("http://127.0.0.1:11434/v1");
        // The model to ask; empty means the first model the server lists.
        QString name;
        // Time between availability probes, and how long one probe may take in all.
        std::chrono::milliseconds interval{5000};
        std::chrono::milliseconds probe{2000};
        // How long one suggestion may take before it fails.
        std::chrono::milliseconds timeout{30000};
    };

    explicit LocalModel(Settings settings, QObject* parent = nullptr);
    ~LocalModel() override;

    // The answer of the latest probe: the server answered and lists the model.
    bool available() const override;
    QCoro::Task<Outcome<Cards>> suggest(QString text, QString brief,
                                        std::shared_ptr<Cancellation> cancellation) override;

    // Asks the server which models it lists and, when a model is named that it does not list,
    // says so and names the ones it does; empty otherwise.
    QCoro::Task<QString> advice() override;

    // Why the address was refused; empty when it was accepted.
    QString refusal() const;

    // The most an answer of the server may weigh. A reply of 180 tokens is a few kilobytes even
    // with every character escaped; a listing of a thousand models fits as well.
    static constexpr qint64 answerLimit = 256 * 1024;

private:
    QCoro::Task<> probe();
    // GET {base}/models within the answer limit and the probe's time: the listing's body.
    QCoro::Task<Outcome<QByteArray>> list(std::shared_ptr<Cancellation> cancellation);

    Settings m_settings;
    std::optional<QUrl> m_base;
    QString m_refusal;
    QNetworkAccessManager* m_network = nullptr;
    QTimer m_timer;
    bool m_probing = false;
    bool m_available = false;
    // The first model of the latest listing, used when no name is set.
    QString m_listed;
    // Requested when the model is destroyed: every request still out ends then.
    std::shared_ptr<Cancellation> m_closing = std::make_shared<Cancellation>();
};
