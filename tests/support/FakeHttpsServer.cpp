/*
 * Builds a throwaway certificate authority and a leaf signed by it, then listens on a loopback
 * port the kernel picks. One acceptor thread gives each connection a thread of its own, which
 * reads requests in a loop, takes the next scripted fault or calls the route's handler, and writes
 * the answer. The public methods and these threads meet in State, whose lock guards the routes,
 * faults, log and counters; answers are sent with the lock released. The constructor starts the
 * acceptor last, and the destructor must stop and join the threads before it closes the
 * descriptors they use.
 */
#include "support/FakeHttpsServer.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace sonark::test {

namespace {

// OpenSSL objects have free functions of their own, so the unique_ptr aliases below need these
// deleters instead of delete.
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
struct ContextFree {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;
using ContextPtr = std::unique_ptr<SSL_CTX, ContextFree>;

void require(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("fake server: ") + what);
}

KeyPtr makeP256Key() {
    KeyPtr key(EVP_EC_gen("P-256"));
    require(key != nullptr, "no P-256 key");
    return key;
}

// `value` is in OpenSSL's configuration syntax, such as "critical,CA:TRUE". The context tells it
// where to find keys: "hash" reads the public key of `cert`, "keyid" the subject key identifier of
// `issuer`, so both must be set by then. X509_add_ext stores a copy, which is why the extension is
// freed here.
void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    require(extension != nullptr, "bad certificate extension");
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
}

// A certificate of `key` named `commonName`, signed by `issuerKey` (itself
// when there is no issuer).
CertPtr makeCertificate(EVP_PKEY* key, const std::string& commonName, X509* issuer, EVP_PKEY* issuerKey, long serial,
                        const std::vector<std::pair<int, std::string>>& extensions) {
    CertPtr cert(X509_new());
    require(cert != nullptr, "no certificate");
    // The field counts from zero: 2 means X.509 version 3, the first that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Valid from an hour ago, so that a clock slightly behind does not reject a certificate made
    // just now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30L * 24 * 3600);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                               -1, 0);
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    X509_set_pubkey(cert.get(), key);
    // With no issuer the certificate is its own, as a root's must be.
    X509* const signer = issuer ? issuer : cert.get();
    // Comes after X509_set_pubkey, since the "hash" identifier is computed from that key.
    for (const auto& [nid, value] : extensions) addExtension(cert.get(), signer, nid, value);
    // The signature covers the fields set above, so signing stays last. X509_sign returns the
    // signature's length, 0 on failure.
    require(X509_sign(cert.get(), issuerKey, EVP_sha256()) > 0, "signing failed");
    return cert;
}

// The key stays beside the certificate because signing a leaf needs both.
struct Authority {
    KeyPtr key;
    CertPtr cert;
};

// A self-signed root. Its subject key identifier is what the leaf's authority key identifier
// ("keyid") is copied from; without it that extension could not be made.
Authority makeAuthority(const std::string& name) {
    Authority ca;
    ca.key = makeP256Key();
    ca.cert = makeCertificate(ca.key.get(), name, nullptr, ca.key.get(), 1,
                              {{NID_basic_constraints, "critical,CA:TRUE"},
                               {NID_key_usage, "critical,keyCertSign,cRLSign"},
                               {NID_subject_key_identifier, "hash"}});
    return ca;
}

// An existing file is overwritten. It is closed before the result is checked, so a failed write
// does not leave it open.
void writePem(const std::string& path, X509* cert) {
    FILE* file = std::fopen(path.c_str(), "w");
    require(file != nullptr, "cannot write the CA file");
    const int ok = PEM_write_X509(file, cert);
    std::fclose(file);
    require(ok == 1, "cannot write the CA file");
}

// Codes not listed, such as 416, go out as "Status"; HTTP clients go by the number, not by this
// text.
std::string reasonPhrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// ASCII letters only, whatever the locale, which is enough to compare header names and "close".
std::string lowerCased(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return text;
}

}  // namespace

// The fields above the lock are set by the constructor before the acceptor starts and not changed
// afterwards, so they are read without locking.
struct FakeHttpsServer::State {
    std::filesystem::path folder;
    std::string caPath;
    ContextPtr context;
    int listener = -1;
    int wakeRead = -1;
    int wakeWrite = -1;
    int port = 0;

    // Guards everything below; the connection threads take it briefly.
    mutable std::mutex lock;
    // Notified by the destructor alone, to cut short the waits of delayed and dripping answers.
    std::condition_variable_any changed;
    bool stopping = false;
    std::map<std::pair<std::string, std::string>, Handler> routes;
    // Keyed by path without the query and not by method: a fault meant for a GET is also taken by
    // a HEAD of the same path.
    std::map<std::string, std::deque<FakeFault>> faults;
    std::vector<FakeRequest> requests;
    // Holds connection ids, not descriptors, because the system reuses descriptor numbers.
    std::set<int> closed;
    // Sockets whose thread still runs. The destructor shuts these down to wake threads blocked in
    // a read or write.
    std::set<int> liveSockets;
    std::size_t stallCount = 0;
    int accepted = 0;
    // A finished connection's thread stays here until the destructor joins it.
    std::vector<std::thread> threads;
    std::thread acceptor;

    void acceptLoop();
    void serve(int socket, int id);
    // True when the server is stopping, false when the delay ran out in full.
    bool waitStopping(std::chrono::milliseconds delay) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, delay, [&] { return stopping; });
    }
};

namespace {

// An empty string succeeds without a call to SSL_write. False means the connection can no longer
// be written to, and the caller gives it up.
bool writeAll(SSL* ssl, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const int n = SSL_write(ssl, bytes.data() + done, int(bytes.size() - done));
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

// Reads more bytes into `buffer`; false when the client closed or failed.
bool readMore(SSL* ssl, std::string& buffer) {
    char chunk[16384];
    const int n = SSL_read(ssl, chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer.append(chunk, std::size_t(n));
    return true;
}

}  // namespace

// Waits on the listener and the wake pipe together, without a timeout, so one byte in the pipe
// ends the loop even if no client ever connects.
void FakeHttpsServer::State::acceptLoop() {
    for (;;) {
        pollfd fds[2] = {{listener, POLLIN, 0}, {wakeRead, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents) return;
        const int socket = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0) continue;
        // Heads and bodies go out as written, as a real server's do.
        const int noDelay = 1;
        ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
        // The check of `stopping` and the entry into `liveSockets` share one lock. Either the
        // destructor finds this socket in the set and shuts it down, or this thread sees
        // `stopping` and closes it; split in two, a thread could be left blocked and the
        // destructor would wait for it forever.
        std::lock_guard guard(lock);
        if (stopping) {
            ::close(socket);
            return;
        }
        const int id = ++accepted;
        liveSockets.insert(socket);
        threads.emplace_back([this, socket, id] { serve(socket, id); });
    }
}

// Carries one connection from handshake to close. The ways out of the loop lead to the cleanup at
// the bottom, so use break here rather than return.
void FakeHttpsServer::State::serve(int socket, int id) {
    SSL* ssl = SSL_new(context.get());
    SSL_set_fd(ssl, socket);
    // Called when a read ends before a whole request or during a stall. A connection this side
    // ends by a cut, a drop or "Connection: close" is not noted.
    const auto noteClosed = [&] {
        std::lock_guard guard(lock);
        closed.insert(id);
    };
    // When the handshake fails, for example because the client does not trust the authority, the
    // loop is skipped: the connection is counted but no request is logged.
    bool open = SSL_accept(ssl) == 1;
    // Lives across requests: bytes read beyond one request are the start of the next.
    std::string buffer;
    while (open) {
        std::size_t headEnd;
        while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos)
            if (!readMore(ssl, buffer)) {
                noteClosed();
                open = false;
                break;
            }
        if (!open) break;
        FakeRequest request;
        request.connection = id;
        const std::string head = buffer.substr(0, headEnd);
        buffer.erase(0, headEnd + 4);
        // `head` lacks its final line end, so the last header is found by npos. In "GET /a
        // HTTP/1.1\r\nHost: x" `lineEnd` is 15, the next line starts at 17, the search then gives
        // npos, "Host: x" is taken to the end and the loop stops.
        std::size_t lineEnd = head.find("\r\n");
        const std::string requestLine = head.substr(0, lineEnd);
        const std::size_t space1 = requestLine.find(' ');
        const std::size_t space2 = requestLine.find(' ', space1 + 1);
        request.method = requestLine.substr(0, space1);
        // For "GET /a?x=1 HTTP/1.1" the spaces are at 3 and 10, which gives 6 characters from 4:
        // "/a?x=1".
        request.path = requestLine.substr(space1 + 1, space2 - space1 - 1);
        while (lineEnd != std::string::npos) {
            const std::size_t start = lineEnd + 2;
            lineEnd = head.find("\r\n", start);
            const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
            const std::size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::size_t value = colon + 1;
            while (value < line.size() && line[value] == ' ') ++value;
            // A header sent twice keeps its last value.
            request.headers[lowerCased(line.substr(0, colon))] = line.substr(value);
        }
        // A missing header reads as an empty string and so as 0: no body.
        const std::size_t length = std::strtoul(request.header("content-length").c_str(), nullptr, 10);
        while (buffer.size() < length)
            if (!readMore(ssl, buffer)) {
                open = false;
                break;
            }
        // A request whose body never arrived in full is not logged; its connection counts as
        // closed by the client.
        if (!open) {
            noteClosed();
            break;
        }
        request.body = buffer.substr(0, length);
        buffer.erase(0, length);

        // With no '?' find gives npos and the whole path is kept. The log keeps the query, the
        // lookup does not.
        const std::string route = request.path.substr(0, request.path.find('?'));
        FakeFault answer;
        std::size_t logged = 0;
        {
            // Logging and taking the fault are one step, so with several connections the faults
            // are used up in the order the log shows.
            std::lock_guard guard(lock);
            // An index, not a reference: other connections append to `requests` while this answer
            // is sent, and the vector may move.
            logged = requests.size();
            requests.push_back(request);
            auto& queued = faults[route];
            bool routed = true;
            if (!queued.empty()) {
                answer = std::move(queued.front());
                queued.pop_front();
                routed = answer.routed;
            }
            // A routed fault keeps its delay, stall, cut or drip and has just its response
            // replaced by the route's.
            if (routed) {
                const auto it = routes.find({request.method, route});
                // The handler runs with the lock held. It must not call route, script, log or
                // another method that locks, or it would deadlock, and a slow handler holds up the
                // other connections.
                if (it != routes.end()) answer.response = it->second(request);
                else answer.response.status = 404;
            }
        }
        // Sets both fields under one lock, so a test that sees `finished` also sees the final
        // count.
        const auto noteSent = [&](std::size_t bytes) {
            std::lock_guard guard(lock);
            requests[logged].bytesSent = bytes;
            requests[logged].finished = true;
        };
        // Waits without the lock, so other connections go on. If the server stops meanwhile, the
        // request stays unfinished in the log.
        if (answer.delay.count() > 0 && waitStopping(answer.delay)) break;
        if (answer.drop) {
            noteSent(0);
            break;
        }

        const FakeResponse& response = answer.response;
        std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + reasonPhrase(response.status) + "\r\n";
        for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
        // States the full body size even for HEAD and for a stall or cut, which is how the client
        // can tell that bytes are missing.
        if (!answer.noLength) out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
        out += "\r\n";
        const bool withBody = request.method != "HEAD";
        const bool stops = answer.stallAfter || answer.cutAfter;
        std::size_t bodyEnd = withBody ? response.body.size() : 0;
        // With a body of 1000 bytes, a cut after 300 sends 300 under a Content-Length of 1000; a
        // cut after 5000 sends the 1000 and then closes. When both are set, `stallAfter` gives the
        // length, but the connection is still closed below.
        if (stops) bodyEnd = std::min(bodyEnd, answer.stallAfter ? *answer.stallAfter : *answer.cutAfter);
        // The body goes out in pieces, so that what a client that went
        // mid-answer took is counted; a drip waits a second between pieces.
        const std::size_t piece = answer.dripPerSecond ? std::max<std::size_t>(1, *answer.dripPerSecond) : 65536;
        std::size_t sent = 0;
        bool written = writeAll(ssl, out);
        while (written && sent < bodyEnd) {
            // The first piece goes at once: 10 bytes at 4 a second go out as 4, 4 and 2 with two
            // waits between.
            if (answer.dripPerSecond && sent > 0 && waitStopping(std::chrono::seconds(1))) {
                written = false;
                break;
            }
            const std::size_t size = std::min(piece, bodyEnd - sent);
            written = writeAll(ssl, response.body.substr(sent, size));
            // A piece that fails counts for nothing, even if part of it left.
            if (written) sent += size;
        }
        // Noted before a stall begins, so that a test can see the answer finished while the
        // connection is still held open.
        noteSent(sent);
        if (!written) break;
        if (stops) {
            if (answer.cutAfter) break;
            {
                // Raised after the bytes are written: once stalls() has grown, the part before the
                // silence has been sent.
                std::lock_guard guard(lock);
                ++stallCount;
            }
            // Silence until the client goes (or the server stops).
            std::string ignored;
            while (readMore(ssl, ignored)) ignored.clear();
            noteClosed();
            break;
        }
        // Without a length the close is the end of the body, so the connection cannot be kept.
        if (answer.noLength || lowerCased(request.header("connection")) == "close") break;
        for (const auto& [name, value] : response.headers)
            if (lowerCased(name) == "connection" && lowerCased(value) == "close") open = false;
    }
    // Sends the TLS close notice without waiting for the client's. SSL_set_fd does not hand over
    // the socket, so SSL_free leaves it open and it is closed by hand.
    SSL_shutdown(ssl);
    SSL_free(ssl);
    std::lock_guard guard(lock);
    // Erased and closed under one lock; otherwise the destructor could shut down a descriptor
    // number already given to something else.
    liveSockets.erase(socket);
    ::close(socket);
}

// The top-level domain "test" is reserved, so these hosts do not exist in public DNS and a test
// has to direct them to this server itself.
std::vector<std::string> FakeHttpsServer::dropboxNames() {
    return {"www.dropbox.test", "api.dropboxapi.test", "content.dropboxapi.test", "usage.sonark.test", "127.0.0.1"};
}

FakeHttpsServer::FakeHttpsServer(std::vector<std::string> leafNames) : state_(std::make_shared<State>()) {
    State& s = *state_;
    // A client that goes mid-answer must not end the test run with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    char folder[] = "/tmp/sonark-https-XXXXXX";  // mkdtemp makes it 0700
    // mkdtemp writes the chosen name over the X's, so the array must be writable and is copied to
    // `s.folder` afterwards.
    require(::mkdtemp(folder) != nullptr, "no temporary folder");
    s.folder = folder;

    const Authority ca = makeAuthority("Sonark Test CA");
    const KeyPtr leafKey = makeP256Key();
    std::string names;
    for (const std::string& name : leafNames) {
        if (!names.empty()) names += ",";
        in_addr address{};
        names += (::inet_pton(AF_INET, name.c_str(), &address) == 1 ? "IP:" : "DNS:") + name;
    }
    std::vector<std::pair<int, std::string>> extensions = {
        {NID_basic_constraints, "critical,CA:FALSE"},
        {NID_key_usage, "critical,digitalSignature"},
        {NID_ext_key_usage, "serverAuth"},
        {NID_authority_key_identifier, "keyid"},
    };
    // An empty list gives a leaf without alternative names, with just the common name "nameless".
    if (!names.empty()) extensions.push_back({NID_subject_alt_name, names});
    const CertPtr leaf = makeCertificate(leafKey.get(), leafNames.empty() ? "nameless" : leafNames.front(), ca.cert.get(),
                                         ca.key.get(), 2, extensions);
    s.caPath = (s.folder / "ca.pem").string();
    writePem(s.caPath, ca.cert.get());

    s.context.reset(SSL_CTX_new(TLS_server_method()));
    require(s.context != nullptr, "no TLS context");
    SSL_CTX_set_min_proto_version(s.context.get(), TLS1_2_VERSION);
    // The context takes its own references to certificate and key, so the local pointers may free
    // theirs when the constructor ends.
    require(SSL_CTX_use_certificate(s.context.get(), leaf.get()) == 1, "leaf refused");
    require(SSL_CTX_use_PrivateKey(s.context.get(), leafKey.get()) == 1, "leaf key refused");

    s.listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    require(s.listener >= 0, "no socket");
    // The port stays 0, so the kernel picks a free one, read back below by getsockname. Several
    // servers can thus run side by side.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    require(::bind(s.listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "bind failed");
    require(::listen(s.listener, 64) == 0, "listen failed");
    socklen_t size = sizeof address;
    ::getsockname(s.listener, reinterpret_cast<sockaddr*>(&address), &size);
    s.port = ntohs(address.sin_port);
    int pipeEnds[2];
    require(::pipe2(pipeEnds, O_CLOEXEC) == 0, "no pipe");
    s.wakeRead = pipeEnds[0];
    s.wakeWrite = pipeEnds[1];
    // Started last, since the thread reads the fields set above. It holds a plain reference to the
    // state, which stays valid because the destructor joins it.
    s.acceptor = std::thread([&s] { s.acceptLoop(); });
}

FakeHttpsServer::~FakeHttpsServer() {
    State& s = *state_;
    std::vector<std::thread> threads;
    {
        std::lock_guard guard(s.lock);
        s.stopping = true;
        // Shut down, not closed: blocked reads return, while the descriptor still belongs to its
        // thread, which closes it.
        for (const int socket : s.liveSockets) ::shutdown(socket, SHUT_RDWR);
    }
    s.changed.notify_all();
    const char wake = 1;
    [[maybe_unused]] const auto written = ::write(s.wakeWrite, &wake, 1);
    // Once the acceptor has ended, no thread can be added, so the swap below gets the complete
    // list.
    s.acceptor.join();
    {
        std::lock_guard guard(s.lock);
        threads.swap(s.threads);
    }
    // Joined without the lock, because each connection thread needs it for its own cleanup.
    for (auto& thread : threads) thread.join();
    ::close(s.listener);
    ::close(s.wakeRead);
    ::close(s.wakeWrite);
    // A destructor must not throw, so a folder that cannot be removed is left behind.
    std::error_code ignored;
    std::filesystem::remove_all(s.folder, ignored);
}

int FakeHttpsServer::port() const { return state_->port; }
std::string FakeHttpsServer::caFile() const { return state_->caPath; }

// Makes a new key at each call but writes to the same path, so a second call replaces the first
// file.
std::string FakeHttpsServer::otherCaFile() const {
    const Authority other = makeAuthority("Sonark Other CA");
    const std::string path = (state_->folder / "other-ca.pem").string();
    writePem(path, other.cert.get());
    return path;
}

// A second handler for the same method and path replaces the first; this may be done while the
// server runs.
void FakeHttpsServer::route(const std::string& method, const std::string& path, Handler handler) {
    std::lock_guard guard(state_->lock);
    state_->routes[{method, path}] = std::move(handler);
}

namespace {

// The whole text must be a number that fits: "12" gives 12, while "", "-1", "12x" and an
// overflowing value give nothing.
std::optional<std::size_t> fakeNumber(const std::string& text) {
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

struct FakeSpan {
    std::size_t first = 0;
    std::size_t last = 0;  // included
};

// The spans of "bytes=a-b,c-,-n" within a file of `size` bytes; nothing
// when the header does not read (the whole file is then sent); spans wholly
// past the end are left out, so an empty list means 416.
std::optional<std::vector<FakeSpan>> fakeSpans(const std::string& header, std::size_t size) {
    const std::string unit = "bytes=";
    if (header.compare(0, unit.size(), unit) != 0) return std::nullopt;
    std::vector<FakeSpan> spans;
    std::size_t at = unit.size();
    // `<=` lets a trailing comma yield one more, empty item, which has no dash and so makes the
    // whole header unreadable: "bytes=0-1," gives nothing.
    while (at <= header.size()) {
        std::size_t end = header.find(',', at);
        if (end == std::string::npos) end = header.size();
        std::string item = header.substr(at, end - at);
        while (!item.empty() && item.front() == ' ') item.erase(0, 1);
        const std::size_t dash = item.find('-');
        if (dash == std::string::npos) return std::nullopt;
        const std::string a = item.substr(0, dash);
        const std::string b = item.substr(dash + 1);
        if (a.empty()) {
            const auto suffix = fakeNumber(b);
            if (!suffix) return std::nullopt;
            // The last n bytes: of 1000, "-200" is 800 to 999, and "-5000" is clipped to 0 to 999.
            // "-0" and an empty file add no span.
            if (*suffix > 0 && size > 0) spans.push_back({size - std::min(*suffix, size), size - 1});
        } else {
            const auto first = fakeNumber(a);
            const auto last = b.empty() ? std::optional<std::size_t>(size == 0 ? 0 : size - 1) : fakeNumber(b);
            if (!first || !last || *last < *first) return std::nullopt;
            // Of 1000 bytes, "900-2000" becomes 900 to 999 and "1000-1200" is left out.
            if (*first < size) spans.push_back({*first, std::min(*last, size - 1)});
        }
        at = end + 1;
    }
    return spans;
}

std::string fakeFileBytes(const std::string& file, std::size_t offset, std::size_t length) {
    std::FILE* handle = std::fopen(file.c_str(), "rb");
    if (!handle) return {};
    std::string bytes(length, '\0');
    std::size_t got = 0;
    if (std::fseek(handle, long(offset), SEEK_SET) == 0) got = std::fread(bytes.data(), 1, length, handle);
    std::fclose(handle);
    // Shrinks to what was read, so a failed seek or an early end of file leaves no zero padding.
    bytes.resize(got);
    return bytes;
}

// The order of the checks decides the answer: missing file, whole file, too many ranges, no range
// left, and only then the mode's way of serving.
FakeResponse fakeRangeAnswer(const FakeRequest& request, const std::string& file, const FakeRangeServing& serving) {
    std::error_code error;
    const auto fileSize = std::filesystem::file_size(file, error);
    FakeResponse response;
    if (error) {
        response.status = 404;
        return response;
    }
    const std::size_t size = std::size_t(fileSize);
    const std::string total = serving.total.value_or(std::to_string(size));
    const auto spans = fakeSpans(request.header("range"), size);
    if (!spans || serving.mode == FakeRangeServing::Mode::whole) {
        response.status = 200;
        response.headers = {{"Content-Type", "video/mp4"}};
        response.body = fakeFileBytes(file, 0, size);
        return response;
    }
    // Counts the spans left after those past the end are dropped, and before any joining: with a
    // limit of 1, two ranges are refused even in coalesced mode.
    if (serving.maxRanges > 0 && spans->size() > serving.maxRanges) {
        response.status = serving.tooManyStatus;
        return response;
    }
    if (spans->empty()) {
        response.status = 416;
        response.headers = {{"Content-Range", "bytes */" + std::to_string(size)}};
        return response;
    }
    const auto single = [&](FakeSpan span) {
        response.status = 206;
        response.headers = {{"Content-Type", "video/mp4"},
                            {"Content-Range", "bytes " + std::to_string(span.first) + "-" + std::to_string(span.last) +
                                                  "/" + total}};
        // Both ends are included, hence the + 1: 0 to 99 is 100 bytes.
        response.body = fakeFileBytes(file, span.first, span.last - span.first + 1);
        return response;
    };
    switch (serving.mode) {
    case FakeRangeServing::Mode::firstOnly: return single(spans->front());
    case FakeRangeServing::Mode::coalesced: {
        // Spans the gaps too: 0-99 and 500-599 are answered as 0-599.
        FakeSpan joined = spans->front();
        for (const FakeSpan& span : *spans) {
            joined.first = std::min(joined.first, span.first);
            joined.last = std::max(joined.last, span.last);
        }
        return single(joined);
    }
    default: break;
    }
    if (spans->size() == 1) return single(spans->front());
    const std::string eol = serving.bareLineFeeds ? "\n" : "\r\n";
    const std::string boundary = FakeHttpsServer::rangeBoundary;
    response.status = 206;
    response.headers = {{"Content-Type", "multipart/byteranges; boundary=" + boundary}};
    // Parts go out in the order asked, neither sorted nor merged, so overlapping ranges repeat
    // their bytes.
    for (const FakeSpan& span : *spans) {
        response.body += "--" + boundary + eol + "Content-Type: video/mp4" + eol + "Content-Range: bytes " +
                         std::to_string(span.first) + "-" + std::to_string(span.last) + "/" + total + eol + eol;
        response.body += fakeFileBytes(file, span.first, span.last - span.first + 1);
        // In multipart the line end before a boundary belongs to the boundary, not to the part's
        // data.
        response.body += eol;
    }
    response.body += "--" + boundary + "--" + eol;
    return response;
}

}  // namespace

void FakeHttpsServer::serveFile(const std::string& path, const std::string& file, FakeRangeServing serving) {
    // The handler keeps copies of `file` and `serving`, so the caller's may go away; the file
    // itself must still be there when a request comes.
    route("GET", path, [file, serving](const FakeRequest& request) { return fakeRangeAnswer(request, file, serving); });
}

// Each fault serves one request. Faults for a path queue up, and once they are used the route
// answers again.
void FakeHttpsServer::script(const std::string& path, FakeFault fault) {
    std::lock_guard guard(state_->lock);
    state_->faults[path].push_back(std::move(fault));
}

// A copy taken under the lock; answers still being sent appear with `finished` false.
std::vector<FakeRequest> FakeHttpsServer::log() const {
    std::lock_guard guard(state_->lock);
    return state_->requests;
}

std::set<int> FakeHttpsServer::closedByClient() const {
    std::lock_guard guard(state_->lock);
    return state_->closed;
}

std::size_t FakeHttpsServer::stalls() const {
    std::lock_guard guard(state_->lock);
    return state_->stallCount;
}

int FakeHttpsServer::connections() const {
    std::lock_guard guard(state_->lock);
    return state_->accepted;
}

}  // namespace sonark::test
