#include "platform/http/CurlTransport.h"

#include "core/NetworkFailure.h"
#include "foundation/concurrency/Clock.h"
#include "platform/http/CurlEngine.h"
#include "platform/http/CurlFailure.h"
#include "platform/http/HeaderLines.h"

#include <curl/curl.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

namespace sonark {

namespace {

struct CurlEasyFree {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct CurlListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct CurlUrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlTextFree {
    void operator()(char* text) const { curl_free(text); }
};
using CurlEasyPtr = std::unique_ptr<CURL, CurlEasyFree>;
using CurlListPtr = std::unique_ptr<curl_slist, CurlListFree>;

struct HttpUrlParts {
    std::string scheme;
    std::string host;
    std::string port;
};

// The URL's scheme, host and port (443 when none is written); nothing when
// curl cannot read it as a URL.
std::optional<HttpUrlParts> httpUrlParts(const std::string& url) {
    std::unique_ptr<CURLU, CurlUrlFree> handle(curl_url());
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
    const auto part = [&](CURLUPart which, unsigned flags) -> std::optional<std::string> {
        char* text = nullptr;
        if (curl_url_get(handle.get(), which, &text, flags) != CURLUE_OK || !text) return std::nullopt;
        std::unique_ptr<char, CurlTextFree> owned(text);
        return std::string(text);
    };
    auto scheme = part(CURLUPART_SCHEME, 0);
    auto host = part(CURLUPART_HOST, 0);
    if (!scheme || !host) return std::nullopt;
    return HttpUrlParts{*scheme, *host, part(CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("")};
}

// The Location of a redirect resolved against the URL it answered; empty
// when it cannot be read as a URL.
std::string resolvedLocation(const std::string& base, const std::string& location) {
    std::unique_ptr<CURLU, CurlUrlFree> handle(curl_url());
    char* text = nullptr;
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
        curl_url_set(handle.get(), CURLUPART_URL, location.c_str(), 0) != CURLUE_OK ||
        curl_url_get(handle.get(), CURLUPART_URL, &text, 0) != CURLUE_OK || !text)
        return {};
    std::unique_ptr<char, CurlTextFree> owned(text);
    return text;
}

bool isHttpsUrl(const std::string& url) {
    const auto parts = httpUrlParts(url);
    return parts && parts->scheme == "https";
}

bool sameNameCaseless(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x | 0x20) == (y | 0x20);
           });
}

// What one exchange (one hop) gathers. Its fields are written on the
// engine's thread while the transfer runs and read by the caller after.
struct CurlExchange {
    const HttpRequest* request = nullptr;
    std::shared_ptr<Clock> clock;
    CURL* easy = nullptr;
    double lastHeard = 0;
    bool silent = false;  // nothing came for longer than the silence limit
    double nextIdleCheck = 0;
    bool idled = false;  // the request's idle test said so
    HeaderLines head;
    long status = 0;
    bool redirecting = false;  // a 3xx with a Location: its body is dropped
    bool stoppedAtHead = false;
    bool sinkStopped = false;
    bool cut = false;
    std::string body;
    // What the progress callback last saw. A first call with nothing moved
    // is no sign of life: silence counts from the start of the exchange, not
    // from whenever curl first reports progress.
    curl_off_t lastDown = 0;
    curl_off_t lastUp = 0;

    void heard() { lastHeard = clock->awake(); }
    // Whether the transfer may go on: not silent too long, and not found idle
    // by the request's test (asked on its own steps of the kit's clock).
    bool stillWanted() {
        const double now = clock->awake();
        if (now - lastHeard > request->silenceLimit) silent = true;
        if (!silent && !idled && request->idle && now >= nextIdleCheck) {
            while (nextIdleCheck <= now) nextIdleCheck += HttpRequest::idleCheckStep;
            idled = request->idle();
        }
        return !silent && !idled;
    }
};

size_t onCurlHeaderLine(char* data, size_t size, size_t count, void* user) {
    auto& x = *static_cast<CurlExchange*>(user);
    const size_t bytes = size * count;
    x.heard();
    if (!x.head.add(std::string_view(data, bytes))) return bytes;
    long code = 0;
    curl_easy_getinfo(x.easy, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 100 && code < 200) return bytes;  // an interim answer; the real one follows
    x.status = code;
    x.redirecting = code >= 300 && code < 400 && x.head.fields().count("location") > 0;
    // The head of a redirect the request may follow is not its final answer.
    const bool judged = x.request->judgeHead && !(x.redirecting && x.request->follow);
    if (x.request->stopAtHead || (judged && !x.request->judgeHead(int(code), x.head.fields()))) {
        x.stoppedAtHead = true;
        return 0;  // ends the transfer before any body
    }
    return bytes;
}

size_t onCurlBody(char* data, size_t size, size_t count, void* user) {
    auto& x = *static_cast<CurlExchange*>(user);
    const size_t bytes = size * count;
    x.heard();
    if (x.redirecting) return bytes;
    if (x.request->stoppableSink) {
        if (x.request->stoppableSink(std::string_view(data, bytes))) return bytes;
        x.sinkStopped = true;
        return 0;  // ends the transfer
    }
    if (x.request->sink) {
        x.request->sink(std::string_view(data, bytes));
        return bytes;
    }
    const size_t cap = x.request->bodyCap;
    const size_t room = cap > x.body.size() ? cap - x.body.size() : 0;
    x.body.append(data, std::min(room, bytes));
    if (x.body.size() >= cap) {
        x.cut = true;
        return 0;  // ends the transfer; what came is kept
    }
    return bytes;
}

int onCurlProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
    auto& x = *static_cast<CurlExchange*>(user);
    if (downloaded != x.lastDown || uploaded != x.lastUp) {
        x.lastDown = downloaded;
        x.lastUp = uploaded;
        x.heard();
    }
    return x.stillWanted() ? 0 : 1;
}

curl_socket_t openLoopbackSocket(void*, curlsocktype purpose, curl_sockaddr* address) {
    if (purpose != CURLSOCKTYPE_IPCXN || address->family != AF_INET || address->addrlen < sizeof(sockaddr_in))
        return CURL_SOCKET_BAD;
    sockaddr_in peer{};
    std::memcpy(&peer, &address->addr, sizeof peer);
    if (peer.sin_addr.s_addr != htonl(INADDR_LOOPBACK)) return CURL_SOCKET_BAD;
    return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

std::string curlProtocolName(long version) {
    switch (version) {
    case CURL_HTTP_VERSION_1_0: return "http/1.0";
    case CURL_HTTP_VERSION_1_1: return "http/1.1";
    case CURL_HTTP_VERSION_2_0: return "h2";
    case CURL_HTTP_VERSION_3: return "h3";
    default: return {};
    }
}

std::string curlInfoText(CURL* easy, CURLINFO what) {
    char* text = nullptr;
    if (curl_easy_getinfo(easy, what, &text) != CURLE_OK || !text) return {};
    return text;
}

// One hop's answer, read once the engine is done with the handle.
struct CurlAnswer {
    HttpReply reply;  // without hops and ms
    bool redirecting = false;
    std::string redirectUrl;
};

}  // namespace

CurlTransport::CurlTransport() : CurlTransport(Options{}) {}

CurlTransport::CurlTransport(Options options, std::shared_ptr<CurlEngine> engine)
    : options_(std::move(options)), engine_(engine ? std::move(engine) : std::make_shared<CurlEngine>()) {}

CurlTransport::~CurlTransport() = default;

CurlTransport& CurlTransport::shared() {
    static CurlTransport* const transport = new CurlTransport();
    return *transport;
}

namespace {

CurlAnswer curlExchange(CurlEngine& engine, const CurlTransport::Options& options, const HttpRequest& request,
                        std::stop_token stop) {
    using C = NetworkFailure::Code;
    const auto parts = httpUrlParts(request.url);
    if (!parts || parts->scheme != "https") throw NetworkFailure(C::refusedScheme);
    if (options.loopbackOnly && parts->host != "127.0.0.1" && !options.connectTo.count(parts->host))
        throw NetworkFailure(C::cannotConnect);
    if (stop.stop_requested()) throw NetworkFailure(C::cancelled);

    CurlEasyPtr easy(curl_easy_init());
    if (!easy) throw NetworkFailure(C::connectionLost);
    CURL* const e = easy.get();
    CurlExchange x;
    x.request = &request;
    x.clock = Clock::shared();
    x.easy = e;
    x.heard();
    x.nextIdleCheck = x.lastHeard + HttpRequest::idleCheckStep;

    curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_NETRC, long(CURL_NETRC_IGNORED));
    curl_easy_setopt(e, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(e, CURLOPT_PIPEWAIT, 1L);
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (!options.caFile.empty()) {
        // The file's authorities only: not the system's folder beside them.
        curl_easy_setopt(e, CURLOPT_CAINFO, options.caFile.c_str());
        curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
    }
    if (!options.useProxies) curl_easy_setopt(e, CURLOPT_PROXY, "");
    if (options.loopbackOnly) curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, openLoopbackSocket);
    CurlListPtr connectTo;
    for (const auto& [host, target] : options.connectTo) {
        const std::string entry = host + "::" + target;
        curl_slist* grown = curl_slist_append(connectTo.get(), entry.c_str());
        if (!grown) throw NetworkFailure(C::connectionLost);
        connectTo.release();
        connectTo.reset(grown);
    }
    if (connectTo) curl_easy_setopt(e, CURLOPT_CONNECT_TO, connectTo.get());

    // curl's own limits are backstops in real time: the silence limit is
    // measured on the kit's clock, in the progress callback and on each turn
    // of the engine.
    const long backstop = std::max(30L, long(std::ceil(request.silenceLimit * 2)));
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, backstop);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, backstop);
    if (request.totalLimit > 0) curl_easy_setopt(e, CURLOPT_TIMEOUT, long(std::ceil(request.totalLimit)));

    CurlListPtr headers;
    const auto addHeader = [&](const std::string& line) {
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (!grown) throw NetworkFailure(C::connectionLost);
        headers.release();
        headers.reset(grown);
    };
    bool typed = false;
    for (const auto& [name, value] : request.headers) {
        typed = typed || sameNameCaseless(name, "content-type");
        // "Name;" is curl's way to send a header with an empty value.
        addHeader(value.empty() ? name + ";" : name + ": " + value);
    }
    addHeader("Expect:");                   // no 100-continue round trip before a body
    if (!typed) addHeader("Content-Type:"); // nor curl's form type on a bare POST
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());

    if (request.method == "GET") {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else {
        if (request.method == "POST") curl_easy_setopt(e, CURLOPT_POST, 1L);
        else curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        if (request.method == "POST" || !request.body.empty()) {
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.body.data());
        }
    }

    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onCurlHeaderLine);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &x);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onCurlBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &x);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onCurlProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &x);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);

    const CURLcode code = engine.run(e, stop, [&x] { return x.stillWanted(); });

    if (!x.stoppedAtHead && !x.sinkStopped && !x.cut && code != CURLE_OK) {
        // An idle transfer was stopped on purpose: a cancellation, not a time-out.
        if (x.idled) throw NetworkFailure(C::cancelled);
        if (x.silent || code == CURLE_OPERATION_TIMEDOUT) throw NetworkFailure(C::timedOut);
        if (code == CURLE_ABORTED_BY_CALLBACK) throw NetworkFailure(C::cancelled);
        long osErrno = 0;
        curl_easy_getinfo(e, CURLINFO_OS_ERRNO, &osErrno);
        throw NetworkFailure(networkCodeForCurl(code, int(osErrno)));
    }

    CurlAnswer answer;
    HttpReply& reply = answer.reply;
    reply.status = int(x.status);
    reply.headers = x.head.fields();
    if (!x.redirecting) reply.body = std::move(x.body);
    reply.bodyCut = x.cut;
    reply.stopped = x.sinkStopped || (x.stoppedAtHead && !x.request->stopAtHead);
    reply.url = curlInfoText(e, CURLINFO_EFFECTIVE_URL);
    reply.peerAddress = curlInfoText(e, CURLINFO_PRIMARY_IP);
    long number = 0;
    if (curl_easy_getinfo(e, CURLINFO_HTTP_VERSION, &number) == CURLE_OK) reply.protocolName = curlProtocolName(number);
    if (curl_easy_getinfo(e, CURLINFO_LOCAL_PORT, &number) == CURLE_OK) reply.localPort = int(number);
    answer.redirecting = x.redirecting;
    if (x.redirecting) {
        answer.redirectUrl = curlInfoText(e, CURLINFO_REDIRECT_URL);
        // curl works it out only for an answer it read to the end.
        if (answer.redirectUrl.empty()) answer.redirectUrl = resolvedLocation(reply.url, reply.header("location"));
    }
    return answer;
}

// The request for the next hop: a POST answered by 301, 302 or 303 (any
// method but HEAD by 303) becomes a GET without a body, as browsers do; the
// credentials never go to another host.
HttpRequest nextHop(HttpRequest hop, int status, const std::string& target) {
    const bool toGet = (status == 303 && hop.method != "HEAD") || ((status == 301 || status == 302) && hop.method == "POST");
    const auto drop = [&](const char* name) {
        std::erase_if(hop.headers, [&](const auto& header) { return sameNameCaseless(header.first, name); });
    };
    if (toGet) {
        hop.method = "GET";
        hop.body.clear();
        drop("content-type");
        drop("content-length");
    }
    const auto from = httpUrlParts(hop.url);
    const auto to = httpUrlParts(target);
    if (!from || !to || from->host != to->host || from->port != to->port) drop("authorization");
    hop.url = target;
    return hop;
}

}  // namespace

HttpReply CurlTransport::send(const HttpRequest& request, std::stop_token stop) {
    const auto started = std::chrono::steady_clock::now();
    std::vector<HttpHop> hops;
    std::optional<HttpRequest> next;
    const HttpRequest* hop = &request;
    for (;;) {
        CurlAnswer answer = curlExchange(*engine_, options_, *hop, stop);
        if (answer.redirecting && !answer.redirectUrl.empty()) {
            hops.push_back({answer.reply.status, answer.redirectUrl});
            const int followed = int(hops.size());
            if (followed <= maxFollowedHops && request.follow && isHttpsUrl(answer.redirectUrl) &&
                request.follow(answer.redirectUrl)) {
                next = nextHop(*hop, answer.reply.status, answer.redirectUrl);
                hop = &*next;
                continue;
            }
        }
        HttpReply reply = std::move(answer.reply);
        reply.hops = std::move(hops);
        reply.ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                           .count());
        return reply;
    }
}

}  // namespace sonark
