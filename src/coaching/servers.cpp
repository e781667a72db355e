/*
 * Finds the model servers running at a list of local addresses and gives each a name to show.
 * searchServers() works in two passes: it first sends a models request to each address that
 * endpoint() accepts, then awaits the answers one by one, sorting them into servers, late ones and
 * oversized ones. serverName() names a server from the same listing body that proved it was there.
 * findServers() is the same search with the two counts dropped.
 */
#include "coaching/servers.h"

#include "coaching/chat.h"
#include "coaching/endpoint.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QUrl>
#include <optional>
#include <vector>

QStringList usualServers()
{
    return {QStringLiteral("http://127.0.0.1:11434/v1"), QStringLiteral("http://127.0.0.1:8080/v1"),
            QStringLiteral("http://127.0.0.1:1234/v1"), QStringLiteral("http://127.0.0.1:8000/v1")};
}

QString serverName(const QString& url, const QByteArray& listing)
{
    // What the servers write as the owner of their models.
    static const QList<QPair<QString, QString>> owners{
        {QStringLiteral("library"), QStringLiteral("Ollama")},
        {QStringLiteral("ollama"), QStringLiteral("Ollama")},
        {QStringLiteral("llamacpp"), QStringLiteral("llama.cpp")},
        {QStringLiteral("vllm"), QStringLiteral("vLLM")},
        {QStringLiteral("localai"), QStringLiteral("LocalAI")}};
    // A body that is not JSON, or that has no "data" array, comes out as an empty array here, so
    // the port decides the name.
    const QJsonArray data = QJsonDocument::fromJson(listing).object().value(u"data").toArray();
    if (!data.isEmpty()) {
        // The first model alone speaks for the server. Its owner is lowered to match the table, so
        // "vLLM" finds "vllm"; an owner the table lacks falls through to the port.
        const QString owner = data.first().toObject().value(u"owned_by").toString().toLower();
        for (const auto& [written, name] : owners) {
            if (owner == written)
                return name;
        }
    }
    // An address without a port gives -1 and so takes the default name.
    switch (QUrl(url).port()) {
    case 11434:
        return QStringLiteral("Ollama");
    case 8080:
        return QStringLiteral("llama.cpp or LocalAI");
    case 1234:
        return QStringLiteral("LM Studio");
    case 8000:
        return QStringLiteral("vLLM");
    default:
        return QStringLiteral("Model server");
    }
}

QCoro::Task<Search> searchServers(QNetworkAccessManager& network, QStringList addresses,
                                  Bounds bounds, std::shared_ptr<Cancellation> cancellation,
                                  std::shared_ptr<Cancellation> closing)
{
    struct Asked {
        QString url;
        QCoro::Task<Outcome<QByteArray>> answer;
    };
    // The tasks start at once, so the addresses are asked side by side and the slowest one
    // bounds the whole search.
    std::vector<Asked> asked;
    for (const QString& address : addresses) {
        // A refused address is never asked, and it counts as neither late nor oversized.
        const Outcome<QUrl> base = endpoint(address);
        if (!base)
            continue;
        const QNetworkRequest request(operationUrl(base.value(), QStringLiteral("/models")));
        asked.push_back({base.value().toString(),
                         exchange(network.get(request), bounds, base.value().toDisplayString(),
                                  cancellation, closing)});
    }

    Search search;
    // Awaiting in the order of asking keeps the servers in the order of the addresses, even when a
    // later one answers first.
    for (Asked& one : asked) {
        const Outcome<QByteArray> body = co_await one.answer;
        if (!body) {
            // Each comparison adds 0 or 1; a failure with any other code raises neither count.
            search.late += body.failure().code == tooLate;
            search.oversized += body.failure().code == tooLarge;
            continue;
        }
        if (const std::optional<QStringList> ids = chat::models(body.value()))
            search.servers.append({one.url, *ids, serverName(one.url, body.value())});
    }
    co_return search;
}

QCoro::Task<QList<LocalServer>> findServers(QNetworkAccessManager& network, QStringList addresses,
                                            Bounds bounds,
                                            std::shared_ptr<Cancellation> cancellation,
                                            std::shared_ptr<Cancellation> closing)
{
    co_return (co_await searchServers(network, std::move(addresses), bounds,
                                      std::move(cancellation), std::move(closing)))
        .servers;
}
