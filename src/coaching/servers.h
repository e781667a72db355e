#pragma once

#include "base/cancellation.h"
#include "coaching/exchange.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

class QNetworkAccessManager;

// A model server on this computer that answered a models listing.
struct LocalServer {
    // Its base address, such as "http://127.0.0.1:11434/v1".
    QString url;
    // The models it lists, in its order.
    QStringList models;
    // What it is, as its listing or else its port tells: "Ollama", "llama.cpp" and so on.
    QString name;
};

// The server's name from a models listing's "owned_by", or else from the port where that
// server listens by default; "Model server" when neither tells.
QString serverName(const QString& url, const QByteArray& listing);

// The base addresses where the usual local servers listen by default: Ollama (11434),
// llama.cpp's server and LocalAI (8080), LM Studio (1234) and vLLM (8000).
QStringList usualServers();

// What a search found: the servers that answered with a listing, and how many addresses gave
// none because they did not answer in time or sent a listing over the size bound.
struct Search {
    QList<LocalServer> servers;
    int late = 0;
    int oversized = 0;
};

// Asks every address for its models at once, each within `bounds`: what answered, in the order
// of `addresses`, and why the others gave nothing that the search could tell.
QCoro::Task<Search> searchServers(QNetworkAccessManager& network, QStringList addresses,
                                  Bounds bounds, std::shared_ptr<Cancellation> cancellation,
                                  std::shared_ptr<Cancellation> closing = nullptr);

// Asks every address for its models at once, each within `bounds`, and gives the ones that
// answered with a listing, in the order of `addresses`. Addresses that are not on this computer
// are skipped unasked. `network` must not follow redirects or use a proxy.
QCoro::Task<QList<LocalServer>> findServers(QNetworkAccessManager& network, QStringList addresses,
                                            Bounds bounds,
                                            std::shared_ptr<Cancellation> cancellation,
                                            std::shared_ptr<Cancellation> closing = nullptr);
