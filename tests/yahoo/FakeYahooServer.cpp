#include "FakeYahooServer.h"

#include "YahooTestSupport.h"

#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>
#include <stdexcept>

namespace quorvel::test {

namespace {

QByteArray testDataFile(const char* name)
{
    QFile file(QStringLiteral(QUORVEL_FAKE_SERVER_DATA_DIR "/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(std::string("the fake server cannot read its ") + name);
    return file.readAll();
}

// The server's side of TLS: the test certificate and its key, HTTP/2 offered before HTTP/1.1. The first call
// also makes the certificate trusted by every client of the process that keeps to the default configuration.
QSslConfiguration serverConfiguration()
{
    static const QSslConfiguration configuration = [] {
        const QSslCertificate certificate(testDataFile("loopback-certificate.pem"), QSsl::Pem);
        const QSslKey key(testDataFile("loopback-key.pem"), QSsl::Ec, QSsl::Pem);
        if (certificate.isNull() || key.isNull())
            throw std::runtime_error("the fake server's certificate or key does not load");
        QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
        trusting.addCaCertificate(certificate);
        QSslConfiguration::setDefaultConfiguration(trusting);

        QSslConfiguration server = QSslConfiguration::defaultConfiguration();
        server.setLocalCertificate(certificate);
        server.setPrivateKey(key);
        server.setPeerVerifyMode(QSslSocket::VerifyNone);
        server.setAllowedNextProtocols({QSslConfiguration::ALPNProtocolHTTP2, QSslConfiguration::NextProtocolHttp1_1});
        return server;
    }();
    return configuration;
}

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
    m_server.setSslConfiguration(serverConfiguration());
    // A handshake a loaded machine slows past Qt's timeout (five seconds) would end in the server's timeout handler,
    // which has crashed test runs under load; every client here finishes or drops its handshake itself, and the
    // handshakes still under way go with the server, long before an hour.
    m_server.setHandshakeTimeout(60 * 60 * 1000);
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("the fake server cannot listen on 127.0.0.1");
    // Once the TLS handshake is over.
    connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, &FakeYahooServer::accept);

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
    for (const auto& streamer : m_streamers)
        streamer->wait();
    m_server.close();
}

void FakeYahooServer::refuseConnections()
{
    m_port = m_server.serverPort();
    m_server.close();
    // A client keeps connections it opened ahead of its requests: they go too, so that nothing is answered.
    for (QSslSocket* socket : findChildren<QSslSocket*>(Qt::FindDirectChildrenOnly))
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
    return QUrl(QStringLiteral("https://127.0.0.1:%1").arg(m_server.isListening() ? m_server.serverPort() : m_port));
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
    while (auto* socket = static_cast<QSslSocket*>(m_server.nextPendingConnection())) {
        socket->setParent(this);
        // A connection whose handshake was under way as the server stopped listening ends the handshake after:
        // refused all the same, as nothing may reach a server that refuses connections.
        if (!m_server.isListening() ||
            socket->sslConfiguration().nextNegotiatedProtocol() == QSslConfiguration::ALPNProtocolHTTP2) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QSslSocket::readyRead, this, [this, socket] { serve(socket); });
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QObject::destroyed, this, [this, socket] { m_buffers.erase(socket); });
        // Bytes that came with the end of the handshake were announced before the connections above.
        if (socket->bytesAvailable() > 0)
            serve(socket);
    }
}

void FakeYahooServer::stream(QSslSocket* socket, QByteArray head, qint64 size, bool chunked, qint64 announcedChunkSize)
{
    // The connection leaves the main thread for a thread of its own, which writes as fast as the connection
    // takes it, whatever the main thread does.
    socket->disconnect(this);
    socket->disconnect(socket);
    m_buffers.erase(socket);
    m_streamedBytes = 0;
    m_streamFinished = false;
    // Moved once the socket's own handling of the request has returned: moved from inside it, the socket's
    // encryption would go on here while the streamer writes through it there. Until then it stays a child, which
    // the server deletes if it goes first.
    QTimer::singleShot(0, this, [this, socket = QPointer<QSslSocket>(socket), head = std::move(head), size, chunked,
                                 announcedChunkSize] {
        if (!socket)
            return;
        socket->setParent(nullptr);
        std::unique_ptr<QThread> streamer(QThread::create(&FakeYahooServer::writeStream, this, socket.data(), head,
                                                          size, chunked, announcedChunkSize));
        socket->moveToThread(streamer.get());
        streamer->start();
        m_streamers.push_back(std::move(streamer));
    });
}

void FakeYahooServer::writeStream(QSslSocket* socket, const QByteArray& head, qint64 size, bool chunked,
                                  qint64 announcedChunkSize)
{
    static const QByteArray filler = QByteArray("1,").repeated(32 * 1024);
    const bool oneChunk = chunked && announcedChunkSize > 0;
    QEventLoop loop;
    bool ended = false;
    // Keeps a little queued (encrypted or not yet) and no more, so that what it counts as sent has gone or is
    // about to go.
    const auto writeMore = [&] {
        while (!ended && socket->state() == QAbstractSocket::ConnectedState &&
               socket->bytesToWrite() + socket->encryptedBytesToWrite() < 4 * filler.size()) {
            if (m_streamedBytes >= size) {
                m_streamFinished = true;
                if (oneChunk)
                    socket->write("\r\n0\r\n\r\n");
                else if (chunked)
                    socket->write("0\r\n\r\n");
                socket->disconnectFromHost();
                ended = true;
                return;
            }
            const qint64 count = std::min<qint64>(filler.size(), size - m_streamedBytes);
            if (chunked && !oneChunk)
                socket->write(QByteArray::number(count, 16) + "\r\n" + filler.left(count) + "\r\n");
            else
                socket->write(filler.left(count));
            m_streamedBytes += count;
        }
    };
    QObject::connect(socket, &QSslSocket::encryptedBytesWritten, &loop, writeMore);
    QObject::connect(socket, &QSslSocket::disconnected, &loop, &QEventLoop::quit);
    QObject::connect(socket, &QSslSocket::errorOccurred, &loop, &QEventLoop::quit);
    QTimer stopping;
    QObject::connect(&stopping, &QTimer::timeout, &loop, [&] {
        if (m_stopping)
            loop.quit();
    });
    stopping.start(50);
    socket->write(oneChunk ? head + QByteArray::number(announcedChunkSize, 16) + "\r\n" : head);
    writeMore();
    if (socket->state() == QAbstractSocket::ConnectedState)
        loop.exec();
    socket->abort();
    delete socket;
}

void FakeYahooServer::serve(QSslSocket* socket)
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
    QPointer<QSslSocket> guarded(socket);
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
        for (const QByteArray& line : response.headers)
            head += line + "\r\n";
        if (streams) {
            stream(guarded, head + "\r\n", response.streamedSize, response.chunked, response.announcedChunkSize);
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
