#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QObject>
#include <QSslServer>
#include <QString>
#include <QThread>
#include <QUrl>

class QSslSocket;

namespace quorvel::test {

// A stand-in for the service's two hosts, on 127.0.0.1 at a free port, living on the main thread. The home
// page ("/%20") hands out a session cookie; the crumb endpoint answers kCrumb only to a request that carries
// it. Every other path answers what the test scripts for it (404 with "{}" when nothing is). Each answer
// closes its connection.
//
// It speaks https with the test certificate of tests/yahoo/data, which the first server made in a process
// adds to the process's default TLS configuration (so every client of a test process trusts it, and no
// client of it reaches a real host). Like the real service it offers HTTP/2 as well as HTTP/1.1, but it
// speaks only HTTP/1.1: a client that takes HTTP/2 has its connection dropped.
class FakeYahooServer : public QObject {
public:
    static constexpr const char* kCookie = "A3=fake-session-cookie";
    // Real crumbs hold "/" and "." at times; "+" tests the encoding further.
    static constexpr const char* kCrumb = "cRuMb/7x.+q";

    struct Request {
        QByteArray method;
        QByteArray target; // as sent: path and query, percent-encoded
        QByteArray path;
        QByteArray query;                         // percent-encoded, without "?"
        std::map<QByteArray, QByteArray> headers; // names in lower case

        QByteArray header(const QByteArray& name) const;
        // The decoded value of a query item; empty when absent.
        QString queryValue(const QString& key) const;
        // The query items' names in order.
        QStringList queryKeys() const;
    };

    struct Response {
        Response(int status = 200, QByteArray body = {}, QByteArray contentType = "application/json",
                 std::vector<QByteArray> setCookies = {}, std::chrono::milliseconds delay = {})
            : status(status), body(std::move(body)), contentType(std::move(contentType)),
              setCookies(std::move(setCookies)), delay(delay)
        {
        }

        int status; // 0: close the connection without answering
        QByteArray body;
        QByteArray contentType;
        std::vector<QByteArray> setCookies;
        std::chrono::milliseconds delay;
        // Further header lines, such as "Content-Encoding: gzip".
        std::vector<QByteArray> headers;
        // When set, the body goes out one byte at a time, a byte each such interval, after the head.
        std::chrono::milliseconds trickle{};
        // When above 0, the body is this many bytes of filler made as the connection takes them, sent with a
        // Content-Length header only when `announcesLength` is set (otherwise the end of the connection ends
        // it) from a thread of its own, as fast as the connection takes it whatever the main thread does;
        // streamedBytes() and streamFinished() tell how far it got.
        qint64 streamedSize = 0;
        bool announcesLength = false;
        // The streamed body goes out in chunks of chunked transfer encoding, without a Content-Length.
        bool chunked = false;
        // With `chunked`: when above 0, the body goes out as one chunk whose head announces this many bytes
        // (however many of them `streamedSize` then sends), rather than in chunks of 64 KiB.
        qint64 announcedChunkSize = 0;
    };

    using Handler = std::function<Response(const Request&)>;

    FakeYahooServer();
    ~FakeYahooServer() override;

    // "https://127.0.0.1:<port>"
    QUrl url() const;

    // Stops listening and drops the connections it holds, so that connections to the port are refused as by a
    // host where nothing runs, and listens on the same port again.
    void refuseConnections();
    void acceptConnections();

    // Answers requests whose path starts with the prefix; the latest registration for a path wins.
    void on(const QByteArray& pathPrefix, Handler handler);
    // A fixed answer.
    void on(const QByteArray& pathPrefix, Response response);

    // Requests in the order they arrived (all of them, or those whose path starts with the prefix).
    std::vector<Request> requests(const QByteArray& pathPrefix = {}) const;
    // "request <path>" and "answer <path>" in the order they happened.
    const std::vector<QByteArray>& log() const { return m_log; }
    // What the streamed answers have sent so far, and whether one has sent all of its body.
    qint64 streamedBytes() const { return m_streamedBytes; }
    bool streamFinished() const { return m_streamFinished; }

private:
    void accept();
    void serve(QSslSocket* socket);
    void stream(QSslSocket* socket, QByteArray head, qint64 size, bool chunked, qint64 announcedChunkSize);
    // The streamer's thread: writes the head, then the body until it is all sent, the client has gone or the
    // server is going.
    void writeStream(QSslSocket* socket, const QByteArray& head, qint64 size, bool chunked, qint64 announcedChunkSize);
    Response answer(const Request& request) const;

    QSslServer m_server;
    quint16 m_port = 0; // kept while connections are refused
    std::vector<std::pair<QByteArray, Handler>> m_handlers;
    std::map<QSslSocket*, QByteArray> m_buffers; // what each connection has sent so far
    std::vector<Request> m_requests;
    std::vector<QByteArray> m_log;
    std::atomic<qint64> m_streamedBytes = 0;
    std::atomic<bool> m_streamFinished = false;
    std::atomic<bool> m_stopping = false;
    std::vector<std::unique_ptr<QThread>> m_streamers;
};

} // namespace quorvel::test
