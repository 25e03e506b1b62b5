#include "FakeYahooServer.h"

#include "YahooTestSupport.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>
#include <stdexcept>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvel::test {

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 422:
        return "Unprocessable Entity";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

} // namespace

QByteArray FakeYahooServer::Request::header(const QByteArray& name) const
{
    const auto found = headers.find(name.toLower());
    return found == headers.end() ? QByteArray() : found->second;
}

QString FakeYahooServer::Request::queryValue(const QString& key) const
{
    return QUrlQuery(QString::fromLatin1(query)).queryItemValue(key, QUrl::FullyDecoded);
}

QStringList FakeYahooServer::Request::queryKeys() const
{
    QStringList keys;
    for (const auto& [key, value] : QUrlQuery(QString::fromLatin1(query)).queryItems())
        keys.push_back(key);
    return keys;
}

FakeYahooServer::FakeYahooServer()
{
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("the fake server cannot listen on 127.0.0.1");
    connect(&m_server, &QTcpServer::newConnection, this, &FakeYahooServer::accept);

    on("/", Response{404, "{}"});
    on("/%20", Response{200, "<html>home</html>", "text/html", {QByteArray(kCookie) + "; Path=/"}});
    on("/v1/test/getcrumb", [](const Request& request) {
        if (!request.header("cookie").contains(kCookie))
            return Response{401, "Unauthorized", "text/plain"};
        return Response{200, kCrumb, "text/plain"};
    });
}

FakeYahooServer::~FakeYahooServer()
{
    m_stopping = true;
    for (std::thread& streamer : m_streamers)
        streamer.join();
    m_server.close();
}

void FakeYahooServer::refuseConnections()
{
    m_port = m_server.serverPort();
    m_server.close();
    // A client keeps connections it opened ahead of its requests: they go too, so that nothing is answered.
    for (QTcpSocket* socket : findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly))
        socket->abort();
}

void FakeYahooServer::acceptConnections()
{
    if (m_server.isListening())
        return;
    if (!m_server.listen(QHostAddress::LocalHost, m_port))
        throw std::runtime_error("the fake server cannot listen on its port again");
}

QUrl FakeYahooServer::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.isListening() ? m_server.serverPort() : m_port));
}

void FakeYahooServer::on(const QByteArray& pathPrefix, Handler handler)
{
    m_handlers.emplace_back(pathPrefix, std::move(handler));
}

void FakeYahooServer::on(const QByteArray& pathPrefix, Response response)
{
    on(pathPrefix, [response](const Request&) { return response; });
}

std::vector<FakeYahooServer::Request> FakeYahooServer::requests(const QByteArray& pathPrefix) const
{
    std::vector<Request> matching;
    for (const Request& request : m_requests)
        if (request.path.startsWith(pathPrefix))
            matching.push_back(request);
    return matching;
}

FakeYahooServer::Response FakeYahooServer::answer(const Request& request) const
{
    // The longest matching prefix, and among equal ones the latest registration.
    const Handler* best = nullptr;
    qsizetype bestLength = -1;
    for (const auto& [prefix, handler] : m_handlers) {
        if (request.path.startsWith(prefix) && prefix.size() >= bestLength) {
            best = &handler;
            bestLength = prefix.size();
        }
    }
    return (*best)(request);
}

void FakeYahooServer::accept()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QObject::destroyed, this, [this, socket] { m_buffers.erase(socket); });
    }
}

void FakeYahooServer::stream(QTcpSocket* socket, QByteArray head, qint64 size, bool chunked)
{
    // The streamer writes on a descriptor of its own, so that the socket on the main thread (which drops it
    // once the client has gone) and the streamer never share one.
    const int descriptor = ::dup(static_cast<int>(socket->socketDescriptor()));
    if (descriptor < 0)
        throw std::runtime_error("the fake server cannot stream on its connection");
    m_streamedBytes = 0;
    m_streamFinished = false;
    m_streamers.emplace_back([this, descriptor, head = std::move(head), size, chunked] {
        // Sends all of `bytes`, waiting while the connection is full; false once the client has gone (or the
        // server is going).
        const auto sendAll = [this, descriptor](const char* bytes, qint64 count) {
            while (count > 0) {
                pollfd writable{descriptor, POLLOUT, 0};
                if (m_stopping || ::poll(&writable, 1, 50) < 0)
                    return false;
                if (!(writable.revents & POLLOUT)) {
                    if (writable.revents & (POLLERR | POLLHUP))
                        return false;
                    continue;
                }
                const ssize_t sent = ::send(descriptor, bytes, static_cast<size_t>(count), MSG_NOSIGNAL);
                if (sent < 0)
                    return false;
                bytes += sent;
                count -= sent;
            }
            return true;
        };
        static const QByteArray filler = QByteArray("1,").repeated(32 * 1024);
        bool open = sendAll(head.constData(), head.size());
        while (open && m_streamedBytes < size) {
            const qint64 count = std::min<qint64>(filler.size(), size - m_streamedBytes);
            QByteArray piece;
            if (chunked)
                piece = QByteArray::number(count, 16) + "\r\n" + filler.left(count) + "\r\n";
            else
                piece = filler.left(count);
            open = sendAll(piece.constData(), piece.size());
            if (open)
                m_streamedBytes += count;
        }
        if (open) {
            m_streamFinished = true;
            if (chunked)
                sendAll("0\r\n\r\n", 5);
            ::shutdown(descriptor, SHUT_WR);
        }
        ::close(descriptor);
    });
}

void FakeYahooServer::serve(QTcpSocket* socket)
{
    // Requests are GETs without a body: everything up to the blank line.
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    buffer.clear();

    Request request;
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    const qsizetype question = request.target.indexOf('?');
    request.path = question < 0 ? request.target : request.target.left(question);
    request.query = question < 0 ? QByteArray() : request.target.mid(question + 1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
    }
    m_requests.push_back(request);
    m_log.push_back("request " + request.path);

    const Response response = answer(request);
    for (const auto& [prefix, decoder] :
         {std::pair{"/v1/finance/search", "search"}, std::pair{"/v7/finance/quote", "quote"},
          std::pair{"/v8/finance/chart/", "chart"}})
        if (request.path.startsWith(prefix))
            keepAsFuzzSeed(decoder, response.body);
    QPointer<QTcpSocket> guarded(socket);
    auto send = [this, guarded, response, path = request.path] {
        if (!guarded)
            return;
        m_log.push_back("answer " + path);
        if (response.status == 0) {
            guarded->abort();
            return;
        }
        const bool streams = response.streamedSize > 0;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) +
                          "\r\nContent-Type: " + response.contentType + "\r\nConnection: close\r\n";
        if (streams && response.chunked)
            head += "Transfer-Encoding: chunked\r\n";
        else if (!streams || response.announcesLength)
            head += "Content-Length: " + QByteArray::number(streams ? response.streamedSize : response.body.size()) +
                    "\r\n";
        for (const QByteArray& cookie : response.setCookies)
            head += "Set-Cookie: " + cookie + "\r\n";
        if (streams) {
            stream(guarded, head + "\r\n", response.streamedSize, response.chunked);
            return;
        }
        if (response.trickle.count() <= 0) {
            guarded->write(head + "\r\n" + response.body);
            guarded->disconnectFromHost();
            return;
        }
        guarded->write(head + "\r\n");
        auto* drip = new QTimer(guarded);
        QObject::connect(drip, &QTimer::timeout, guarded,
                         [socket = guarded.data(), body = response.body, sent = 0]() mutable {
                             if (sent < body.size()) {
                                 socket->write(body.mid(sent++, 1));
                                 return;
                             }
                             socket->disconnectFromHost();
                         });
        drip->start(response.trickle);
    };
    if (response.delay.count() > 0)
        QTimer::singleShot(response.delay, this, send);
    else
        send();
}

} // namespace quorvel::test
