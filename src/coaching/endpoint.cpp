/*
 * Turns an address given as text into the base URL that requests are built on, or into a Failure
 * whose sentence can be shown to the user. The checks go from emptiness through URL form and
 * credentials to the host, and the first that fails picks the sentence. operationUrl() counts on
 * the trimmed path that endpoint() leaves.
 */
#include "coaching/endpoint.h"

#include <QHostAddress>

namespace {

bool loopback(const QString& host)
{
    if (host == QLatin1String("localhost"))
        return true;
    // QUrl has already turned shorthand forms such as 127.1 into dotted quads.
    const QHostAddress address(host);
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
        return address.toIPv4Address() >> 24 == 127;
    if (address.protocol() == QAbstractSocket::IPv6Protocol)
        return address == QHostAddress(QHostAddress::LocalHostIPv6);
    // Any other name lands here, since QHostAddress parses literals and looks nothing up.
    return false;
}

} // namespace

Outcome<QUrl> endpoint(const QString& address)
{
    if (address.trimmed().isEmpty())
        return Failure{QStringLiteral("No model server address was given.")};

    QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty() || url.hasQuery() || url.hasFragment())
        return Failure{QStringLiteral("The model server address \"%1\" is not a valid http or "
                                      "https base URL such as http://127.0.0.1:11434/v1.")
                           .arg(address)};

    if (!url.userInfo().isEmpty())
        return Failure{QStringLiteral("The model server address \"%1\" holds a user name or "
                                      "password, which is refused: Murmurline only talks to a "
                                      "model server on this computer.")
                           .arg(url.toDisplayString(QUrl::RemovePassword))};

    if (!loopback(url.host()))
        return Failure{QStringLiteral("The model server address \"%1\" is not on this computer. "
                                      "Murmurline only talks to a model server at localhost, "
                                      "127.0.0.0/8 or [::1], so prompts never leave the machine.")
                           .arg(url.toDisplayString())};

    QString path = url.path();
    // "/v1/" becomes "/v1" and a bare "/" becomes empty; otherwise appending "/models" would give
    // "//models".
    while (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path);
    return url;
}

QUrl operationUrl(const QUrl& base, const QString& path)
{
    QUrl url = base;
    url.setPath(base.path() + path);
    return url;
}
