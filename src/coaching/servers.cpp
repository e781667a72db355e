#include "coaching/servers.h"

#include "coaching/chat.h"
#include "coaching/endpoint.h"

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
        const Outcome<QUrl> base = endpoint(address);
        if (!base)
            continue;
        const QNetworkRequest request(operationUrl(base.value(), QStringLiteral("/models")));
        asked.push_back({base.value().toString(),
                         exchange(network.get(request), bounds, base.value().toDisplayString(),
                                  cancellation, closing)});
    }

    Search search;
    for (Asked& one : asked) {
        const Outcome<QByteArray> body = co_await one.answer;
        if (!body) {
            search.late += body.failure().code == tooLate;
            search.oversized += body.failure().code == tooLarge;
            continue;
        }
        if (const std::optional<QStringList> ids = chat::models(body.value()))
            search.servers.append({one.url, *ids});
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
