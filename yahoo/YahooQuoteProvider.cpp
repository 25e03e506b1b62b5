// The provider object, the session start-up with cookies and crumb, the request runner and the answer
// check. Search and refresh are in YahooQuoteProviderSearch.cpp, price history in YahooQuoteProviderCharts.cpp.
#include "YahooQuoteProvider.h"

#include "Date.h"
#include "Dispatch.h"
#include "NetworkActivityMonitor.h"
#include "NetworkTransportError.h"
#include "QuotedText.h"
#include "UserDefaults.h"
#include "WeakCall.h"

#include <cstdio>
#include <utility>

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QStringDecoder>
#include <QTimer>
#include <QUuid>

namespace quorvel {

namespace {

// What has come of an answer, taken from the reply as it comes.
struct Answer {
    QByteArray received;
    bool tooLarge = false;
};

// A cookie store that can say how many cookies it holds (never which).
class SessionCookieJar : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    qsizetype cookieCount() const { return allCookies().size(); }
};

void printLine(const QString& line)
{
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// Runs the block on the main thread: at once when already there, else through the main queue.
void onMainThread(std::function<void()> block)
{
    if (DispatchQueue::isMainThread())
        block();
    else
        DispatchQueue::mainQueue()->async(std::move(block));
}

// The failure of a request that never went out because the provider went away first.
std::exception_ptr providerGoneError()
{
    return std::make_exception_ptr(
        NetworkTransportError(QNetworkReply::OperationCanceledError,
                              QStringLiteral("The quote service was closed before the request could be sent.")));
}

// The URL with the value of its "crumb" query item replaced, for the activity monitor.
QUrl redactedURL(const QUrl& url)
{
    if (!url.hasQuery())
        return url;
    QList<QByteArray> items = url.query(QUrl::FullyEncoded).toLatin1().split('&');
    bool changed = false;
    for (QByteArray& item : items) {
        if (item == "crumb" || item.startsWith("crumb=")) {
            item = "crumb=REDACTED";
            changed = true;
        }
    }
    if (!changed)
        return url;
    QUrl redacted = url;
    redacted.setQuery(QString::fromLatin1(items.join('&')), QUrl::TolerantMode);
    return redacted;
}

// The URL with the item "crumb" in front of its other query items.
QUrl addingCrumb(const QUrl& url, const QString& crumb)
{
    const QString query = url.query(QUrl::FullyEncoded);
    QString withCrumb = QStringLiteral("crumb=") + QString::fromLatin1(QUrl::toPercentEncoding(crumb));
    if (!query.isEmpty())
        withCrumb += QLatin1Char('&') + query;
    QUrl result = url;
    result.setQuery(withCrumb, QUrl::TolerantMode);
    return result;
}

// Only these failures of QNetworkReply mean that no usable answer came; the others stand for HTTP
// statuses, whose answers the callers examine themselves.
bool isTransportFailure(QNetworkReply::NetworkError error, bool hasStatus)
{
    if (error == QNetworkReply::NoError)
        return false;
    if (error < QNetworkReply::ContentAccessDenied) // connection, TLS, time-out and proxy failures
        return true;
    return !hasStatus;
}

// A successful answer whose body the network layer could not deliver: one compressed as its header says, which
// the network layer inflates, but that does not inflate (damaged, or larger inflated than the network layer
// allows, as a compression bomb is). What it delivers then is no part of the answer.
bool isUnreadableContent(QNetworkReply::NetworkError error, const QVariant& status)
{
    return error >= QNetworkReply::ContentAccessDenied && status.isValid() && status.toInt() >= 200 &&
           status.toInt() <= 299;
}

// "Decompression failed: " as "Decompression failed", to go inside a sentence.
QString withoutClosingMarks(QString text)
{
    text = text.trimmed();
    while (text.endsWith(QLatin1Char(':')) || text.endsWith(QLatin1Char('.')))
        text = text.chopped(1).trimmed();
    return text;
}

// A crumb answer shown without its characters: each one but white space becomes "*", so the message
// still shows where the white space that spoilt it lies.
QString maskedCrumbResponse(const QString& text)
{
    QString masked;
    masked.reserve(text.size());
    for (const QChar c : text)
        masked += c.isSpace() ? c : QLatin1Char('*');
    return masked;
}

bool isHttps(const QUrl& url)
{
    return url.scheme() == QLatin1String("https");
}

// The https address a setting holds, or nothing. A setting that holds anything else (an http address kept
// from an earlier version, say) is not followed, and a line says so.
std::optional<QUrl> serviceAddress(const UserDefaults& userDefaults, const QString& key)
{
    const auto text = userDefaults.stringForKey(key);
    if (!text)
        return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !isHttps(url)) {
        printLine(QStringLiteral("The setting “%1” holds %2, which is not an https address: the quote service’s "
                                 "own address is used instead.")
                      .arg(key, quotedText(*text)));
        return std::nullopt;
    }
    return url;
}

} // namespace

// YahooProviderError

YahooQuoteProvider::YahooProviderError::YahooProviderError(Case errorCase)
    : m_case(std::move(errorCase)), m_what(errorDescription().toStdString())
{
}

YahooQuoteProvider::YahooProviderError YahooQuoteProvider::YahooProviderError::bootstrapFailed(const QString& message)
{
    return YahooProviderError(BootstrapFailed{message});
}

YahooQuoteProvider::YahooProviderError YahooQuoteProvider::YahooProviderError::apiError(std::optional<QString> code,
                                                                                        const QString& description)
{
    return YahooProviderError(ApiError{std::move(code), description});
}

YahooQuoteProvider::YahooProviderError YahooQuoteProvider::YahooProviderError::httpResponse(int statusCode)
{
    return YahooProviderError(HttpResponse{statusCode});
}

YahooQuoteProvider::YahooProviderError YahooQuoteProvider::YahooProviderError::incompleteData()
{
    return YahooProviderError(IncompleteData{});
}

QString YahooQuoteProvider::YahooProviderError::errorDescription() const
{
    struct Describe {
        QString operator()(const BootstrapFailed& e) const { return e.message; }
        QString operator()(const ApiError& e) const { return visibleText(e.description); }
        QString operator()(const HttpResponse& e) const { return QStringLiteral("HTTP status %1").arg(e.statusCode); }
        QString operator()(const IncompleteData&) const { return QStringLiteral("Incomplete data"); }
    };
    return std::visit(Describe{}, m_case);
}

// Endpoints

YahooQuoteProvider::Endpoints YahooQuoteProvider::Endpoints::defaults()
{
    return {QUrl(QStringLiteral("https://finance.yahoo.com")), YahooFinanceAPI::defaultQueryHost()};
}

YahooQuoteProvider::Endpoints YahooQuoteProvider::Endpoints::fromUserDefaults(const UserDefaults& userDefaults)
{
    Endpoints endpoints = defaults();
    if (const auto site = serviceAddress(userDefaults, QStringLiteral("yahooFinanceSiteURL")))
        endpoints.financeSite = *site;
    if (const auto host = serviceAddress(userDefaults, QStringLiteral("yahooQueryHostURL")))
        endpoints.queryHost = *host;
    return endpoints;
}

// The provider

// A quote request held on the session queue. Its completion is taken by whoever settles it: the queue's
// work once the crumb is known, or the main thread when the start-up fails (the queue is inactive then).
struct YahooQuoteProvider::WaitingRequest {
    QNetworkRequest request;
    QString name;
    DataTaskCompletion completion;
};

std::shared_ptr<YahooQuoteProvider> YahooQuoteProvider::create()
{
    return create(Endpoints::fromUserDefaults(UserDefaults::standard()));
}

std::shared_ptr<YahooQuoteProvider> YahooQuoteProvider::create(Endpoints endpoints,
                                                               std::chrono::milliseconds bootstrapRetryInterval,
                                                               std::chrono::milliseconds requestTimeout)
{
    Q_ASSERT_X(DispatchQueue::isMainThread(), "YahooQuoteProvider", "the provider is made on the main thread");
    auto provider = std::make_shared<YahooQuoteProvider>(PrivateTag{}, std::move(endpoints), bootstrapRetryInterval,
                                                         requestTimeout);
    provider->startBootstrap();
    return provider;
}

YahooQuoteProvider::YahooQuoteProvider(PrivateTag, Endpoints endpoints,
                                       std::chrono::milliseconds bootstrapRetryInterval,
                                       std::chrono::milliseconds requestTimeout)
    : m_endpoints(std::move(endpoints)), m_bootstrapRetryInterval(bootstrapRetryInterval),
      m_requestTimeout(requestTimeout), m_session(std::make_unique<QNetworkAccessManager>()),
      m_sessionCrumb(std::make_shared<QString>()),
      m_sessionQueue(DispatchQueue::create(QStringLiteral("vemtar.quorvel.YahooQuoteProvider-session"),
                                           DispatchQueue::Kind::concurrent, true)),
      m_responseQueue(DispatchQueue::create(QStringLiteral("vemtar.quorvel.YahooQuoteProvider-responses")))
{
    m_session->setCookieJar(new SessionCookieJar(m_session.get()));
    m_session->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

YahooQuoteProvider::~YahooQuoteProvider()
{
    // Requests still waiting for the crumb will never go out: each fails, on the main thread, so that whoever waits
    // on it (a refresh, a search, the daily snapshots above them) ends. What is left of them on the queue then
    // finds nothing to do; activating the queue lets it drain and go.
    for (const auto& waiting : m_waitingRequests)
        if (auto completion = std::exchange(waiting->completion, {}))
            DispatchQueue::mainQueue()->async([completion = std::move(completion)] {
                completion({{}, {}, providerGoneError()});
            });
    m_sessionQueue->activate();
    if (DispatchQueue::isMainThread())
        m_session.reset();
    else
        m_session.release()->deleteLater(); // on its own thread
}

QString YahooQuoteProvider::name() const
{
    return QStringLiteral("YahooFinance");
}

QNetworkRequest YahooQuoteProvider::makeRequest(const QUrl& url) const
{
    QNetworkRequest request(url);
    // A pause of the whole time-out also ends it, without waiting for the limit of the whole request.
    request.setTransferTimeout(static_cast<int>(m_requestTimeout.count()));
    return request;
}

QString YahooQuoteProvider::redactingCrumb(const QString& text, const QString& crumb)
{
    if (crumb.isEmpty())
        return text;
    QString redacted = text;
    redacted.replace(crumb, QStringLiteral("REDACTED"));
    redacted.replace(QString::fromLatin1(QUrl::toPercentEncoding(crumb)), QStringLiteral("REDACTED"));
    return redacted;
}

// Request runner

void YahooQuoteProvider::performDataTask(const QString& name, const QNetworkRequest& request,
                                         DataTaskCompletion completion)
{
    onMainThread(weakCall(weakFromThis(), [name, request,
                                           completion = std::move(completion)](YahooQuoteProvider& self) mutable {
        // Only over TLS does the network layer keep to the read buffer below (see kReadAheadSize).
        if (!isHttps(request.url())) {
            DispatchQueue::mainQueue()->async([completion = std::move(completion)] {
                completion({{},
                            {},
                            std::make_exception_ptr(NetworkTransportError(
                                QNetworkReply::ProtocolUnknownError,
                                QStringLiteral("The quote service is reached over https only.")))});
            });
            return;
        }
        const bool monitoringDisabled = NetworkActivityMonitor::isDisabled();
        const NetworkActivityMonitor::Activity activity{QUuid::createUuid(), Date::now(), name};
        if (!monitoringDisabled)
            NetworkActivityMonitor::record(activity, redactedURL(request.url()), std::nullopt);

        QNetworkRequest overHttp1 = request;
        // HTTP/2 would grant the server room for more of the answer whether or not it has been taken.
        overHttp1.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        QNetworkReply* reply = self.m_session->get(overHttp1);
        // The transfer time-out only watches for a pause; this limits the whole request, so that an answer
        // trickling in byte by byte cannot hold it open for long.
        auto* deadline = new QTimer(reply);
        deadline->setSingleShot(true);
        QObject::connect(deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
        deadline->start(self.m_requestTimeout);
        // An answer too large is refused once its announced length or what has come of it passes the limit,
        // so that it never fills memory. What comes is taken as it comes: the network layer reads no further
        // ahead than its read buffer, however long the main thread takes to get to it.
        reply->setReadBufferSize(kReadAheadSize);
        auto answer = std::make_shared<Answer>();
        const auto refuseBeyondLimit = [reply, answer](qint64 size) {
            if (size > kMaximumAnswerSize && !answer->tooLarge) {
                answer->tooLarge = true;
                answer->received.clear();
                reply->abort();
            }
        };
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, refuseBeyondLimit] {
            if (const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader); length.isValid())
                refuseBeyondLimit(length.toLongLong());
        });
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, answer, refuseBeyondLimit] {
            if (answer->tooLarge)
                return;
            const qint64 size = answer->received.size() + reply->bytesAvailable();
            refuseBeyondLimit(size);
            if (!answer->tooLarge)
                answer->received += reply->readAll();
        });
        QObject::connect(
            reply, &QNetworkReply::finished, reply,
            [reply, deadline, answer, crumb = self.m_sessionCrumb, monitoringDisabled, activity,
             completion = std::move(completion)] {
                reply->deleteLater();
                const bool timedOut = !deadline->isActive(); // the deadline fired and aborted the request
                deadline->stop();
                const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
                DataTaskResult result;
                if (answer->tooLarge) {
                    result.error = std::make_exception_ptr(NetworkTransportError(
                        QNetworkReply::UnknownContentError,
                        QStringLiteral("The quote service's answer is larger than %1 MB, far larger than any real "
                                       "answer, so it was refused without reading the rest.")
                            .arg(kMaximumAnswerSize / (1024 * 1024))));
                } else if (timedOut) {
                    result.error = std::make_exception_ptr(
                        NetworkTransportError(QNetworkReply::TimeoutError, QStringLiteral("The request timed out.")));
                } else if (isUnreadableContent(reply->error(), status)) {
                    result.error = std::make_exception_ptr(NetworkTransportError(
                        reply->error(), QStringLiteral("The quote service's answer could not be read (%1).")
                                            .arg(withoutClosingMarks(redactingCrumb(reply->errorString(), *crumb)))));
                } else if (isTransportFailure(reply->error(), status.isValid())) {
                    result.error = std::make_exception_ptr(
                        NetworkTransportError(reply->error(), redactingCrumb(reply->errorString(), *crumb)));
                } else {
                    result.data = std::move(answer->received) + reply->readAll();
                    if (status.isValid())
                        result.statusCode = status.toInt();
                }
                if (!monitoringDisabled)
                    NetworkActivityMonitor::record(activity, std::nullopt, result.data);
                // Nothing may escape into Qt's event handling.
                try {
                    completion(std::move(result));
                } catch (const std::exception& error) {
                    printLine(QStringLiteral("Unhandled error in a Yahoo answer: ") + describeError(error));
                } catch (...) {
                    printLine(QStringLiteral("Unhandled error in a Yahoo answer."));
                }
            });
    }));
}

void YahooQuoteProvider::performSessionRequest(const QNetworkRequest& request, bool addsCrumb, const QString& name,
                                               DataTaskCompletion completion)
{
    if (!addsCrumb || !request.url().isValid()) {
        performDataTask(name, request, std::move(completion));
        return;
    }
    onMainThread([weakSelf = weakFromThis(), request, name, completion = std::move(completion)]() mutable {
        if (const auto self = weakSelf.lock())
            self->submitSessionRequest(request, name, std::move(completion));
        else
            completion({{}, {}, providerGoneError()});
    });
}

void YahooQuoteProvider::submitSessionRequest(const QNetworkRequest& request, const QString& name,
                                              DataTaskCompletion completion)
{
    if (m_sessionState == SessionState::failed) {
        if (std::chrono::steady_clock::now() - m_bootstrapFailedAt < m_bootstrapRetryInterval) {
            DispatchQueue::mainQueue()->async([error = m_bootstrapError, completion = std::move(completion)] {
                completion({{}, {}, error});
            });
            return;
        }
        startBootstrap();
    }

    auto waiting = std::make_shared<WaitingRequest>(WaitingRequest{request, name, std::move(completion)});
    if (m_sessionState == SessionState::starting)
        m_waitingRequests.push_back(waiting);
    // Runs once the queue is active: the crumb, published by the activation, goes in front of the query.
    m_sessionQueue->async([weakSelf = weakFromThis(), crumb = m_sessionCrumb, waiting] {
        auto completion = std::exchange(waiting->completion, {});
        if (!completion)
            return; // failed with the start-up, or dropped with the provider
        QNetworkRequest withCrumb = waiting->request;
        const QUrl url = addingCrumb(withCrumb.url(), *crumb);
        if (url.isValid())
            withCrumb.setUrl(url);
        DispatchQueue::mainQueue()->async([weakSelf, withCrumb, name = waiting->name, completion] {
            if (const auto self = weakSelf.lock())
                self->performDataTask(name, withCrumb, completion);
            else
                completion({{}, {}, providerGoneError()});
        });
    });
}

// Session start-up

void YahooQuoteProvider::startBootstrap()
{
    m_sessionState = SessionState::starting;
    fetchCookies();
}

void YahooQuoteProvider::fetchCookies()
{
    QUrl url = m_endpoints.financeSite;
    url.setPath(QStringLiteral("/%20"), QUrl::TolerantMode);
    QNetworkRequest request = makeRequest(url);
    request.setRawHeader("Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
    performDataTask(QStringLiteral("Fetch Yahoo cookies"), request,
                    weakCall(weakFromThis(), &YahooQuoteProvider::didFetchCookies));
}

void YahooQuoteProvider::didFetchCookies(const DataTaskResult& response)
{
    if (response.error) {
        finishBootstrap(Result<QString>::failure(response.error));
        return;
    }
    // Neither the status nor the body matters: the cookies do, whatever their domain.
    const auto* jar = static_cast<const SessionCookieJar*>(m_session->cookieJar());
    const qsizetype count = jar ? jar->cookieCount() : 0;
    if (count == 0) {
        finishBootstrap(
            Result<QString>::failure(YahooProviderError::bootstrapFailed(QStringLiteral("No cookies acquired."))));
        return;
    }
    printLine(QStringLiteral("Received %1 cookies from Yahoo.").arg(count));
    fetchCrumb();
}

void YahooQuoteProvider::fetchCrumb()
{
    QUrl url = m_endpoints.queryHost;
    url.setPath(QStringLiteral("/v1/test/getcrumb"));
    QNetworkRequest request = makeRequest(url);
    request.setRawHeader("User-Agent", "Mozilla/5.0 (Macintosh)");
    performDataTask(QStringLiteral("Fetch Yahoo crumb"), request,
                    weakCall(weakFromThis(), &YahooQuoteProvider::didFetchCrumb));
}

void YahooQuoteProvider::didFetchCrumb(const DataTaskResult& response)
{
    if (response.error) {
        finishBootstrap(Result<QString>::failure(response.error));
        return;
    }
    const auto noCrumb = [] {
        return Result<QString>::failure(YahooProviderError::bootstrapFailed(QStringLiteral("No crumb received.")));
    };
    if (!response.data) {
        finishBootstrap(noCrumb());
        return;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(*response.data);
    if (decoder.hasError()) {
        finishBootstrap(noCrumb());
        return;
    }
    if (std::any_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); })) {
        // Such an answer may still be the crumb with a line break; its characters are not shown.
        finishBootstrap(Result<QString>::failure(
            YahooProviderError::bootstrapFailed(QStringLiteral("Crumb response: ") + maskedCrumbResponse(text))));
        return;
    }
    printLine(QStringLiteral("Received crumb from Yahoo."));
    finishBootstrap(Result<QString>::success(text));
}

void YahooQuoteProvider::finishBootstrap(const Result<QString>& crumb)
{
    if (crumb.isSuccess()) {
        *m_sessionCrumb = crumb.value();
        m_sessionState = SessionState::ready;
        m_waitingRequests.clear();
        m_sessionQueue->activate(); // releases every waiting quote request, in order
        return;
    }

    printLine(QStringLiteral("Yahoo bootstrapping failed: ") + QString::fromStdString(crumb.errorText()));
    m_sessionState = SessionState::failed;
    m_bootstrapError = crumb.error();
    m_bootstrapFailedAt = std::chrono::steady_clock::now();
    // The waiting requests fail with the start-up's error instead of waiting for good; what is left of
    // them on the inactive queue does nothing should a later start-up activate it.
    auto waitingRequests = std::exchange(m_waitingRequests, {});
    for (const auto& waiting : waitingRequests) {
        if (auto completion = std::exchange(waiting->completion, {}))
            completion({{}, {}, m_bootstrapError});
    }
}

// Answer check

YahooFinanceAPI::Document YahooQuoteProvider::validateResponse(const DataTaskResult& response, std::string_view key)
{
    if (response.error)
        std::rethrow_exception(response.error);
    if (response.data) {
        // A body that is not JSON fails here, whatever the status.
        auto document = YahooFinanceAPI::Document::parse(*response.data);
        if (const auto container = document.container(key)) {
            if (container->hasError)
                throw YahooProviderError::apiError(
                    container->errorCode,
                    container->errorDescription.value_or(QStringLiteral("no description available")));
            if (container->hasResult)
                return document;
            throw YahooProviderError::incompleteData();
        }
    }
    // The status matters only when the body does not carry the container.
    if (response.statusCode && (*response.statusCode < 200 || *response.statusCode > 299))
        throw YahooProviderError::httpResponse(*response.statusCode);
    throw YahooProviderError::incompleteData();
}

std::weak_ptr<YahooQuoteProvider> YahooQuoteProvider::weakFromThis()
{
    return std::static_pointer_cast<YahooQuoteProvider>(shared_from_this());
}

void YahooQuoteProvider::decodeThenApply(std::function<MainThreadStep()> decode)
{
    m_responseQueue->async([weakSelf = weakFromThis(), decode = std::move(decode)]() mutable {
        MainThreadStep step = decode();
        // What `decode` holds (the caller's completion among it) goes before the step is handed on, so that
        // the last of it is let go on the main thread, with the step.
        decode = nullptr;
        DispatchQueue::mainQueue()->async(weakCall(weakSelf, std::move(step)));
    });
}

} // namespace quorvel
