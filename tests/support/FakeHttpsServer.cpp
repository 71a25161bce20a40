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

#include <atomic>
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
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30L * 24 * 3600);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                               -1, 0);
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    X509_set_pubkey(cert.get(), key);
    X509* const signer = issuer ? issuer : cert.get();
    for (const auto& [nid, value] : extensions) addExtension(cert.get(), signer, nid, value);
    require(X509_sign(cert.get(), issuerKey, EVP_sha256()) > 0, "signing failed");
    return cert;
}

struct Authority {
    KeyPtr key;
    CertPtr cert;
};

Authority makeAuthority(const std::string& name) {
    Authority ca;
    ca.key = makeP256Key();
    ca.cert = makeCertificate(ca.key.get(), name, nullptr, ca.key.get(), 1,
                              {{NID_basic_constraints, "critical,CA:TRUE"},
                               {NID_key_usage, "critical,keyCertSign,cRLSign"},
                               {NID_subject_key_identifier, "hash"}});
    return ca;
}

void writePem(const std::string& path, X509* cert) {
    FILE* file = std::fopen(path.c_str(), "w");
    require(file != nullptr, "cannot write the CA file");
    const int ok = PEM_write_X509(file, cert);
    std::fclose(file);
    require(ok == 1, "cannot write the CA file");
}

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

std::string lowerCased(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return text;
}

}  // namespace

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
    std::condition_variable_any changed;
    bool stopping = false;
    std::map<std::pair<std::string, std::string>, Handler> routes;
    std::map<std::string, std::deque<FakeFault>> faults;
    std::vector<FakeRequest> requests;
    std::set<int> closed;
    std::set<int> liveSockets;
    std::size_t stallCount = 0;
    int accepted = 0;
    std::vector<std::thread> threads;
    std::thread acceptor;

    void acceptLoop();
    void serve(int socket, int id);
    bool waitStopping(std::chrono::milliseconds delay) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, delay, [&] { return stopping; });
    }
};

namespace {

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

void FakeHttpsServer::State::serve(int socket, int id) {
    SSL* ssl = SSL_new(context.get());
    SSL_set_fd(ssl, socket);
    const auto noteClosed = [&] {
        std::lock_guard guard(lock);
        closed.insert(id);
    };
    bool open = SSL_accept(ssl) == 1;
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
        std::size_t lineEnd = head.find("\r\n");
        const std::string requestLine = head.substr(0, lineEnd);
        const std::size_t space1 = requestLine.find(' ');
        const std::size_t space2 = requestLine.find(' ', space1 + 1);
        request.method = requestLine.substr(0, space1);
        request.path = requestLine.substr(space1 + 1, space2 - space1 - 1);
        while (lineEnd != std::string::npos) {
            const std::size_t start = lineEnd + 2;
            lineEnd = head.find("\r\n", start);
            const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
            const std::size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::size_t value = colon + 1;
            while (value < line.size() && line[value] == ' ') ++value;
            request.headers[lowerCased(line.substr(0, colon))] = line.substr(value);
        }
        const std::size_t length = std::strtoul(request.header("content-length").c_str(), nullptr, 10);
        while (buffer.size() < length)
            if (!readMore(ssl, buffer)) {
                open = false;
                break;
            }
        if (!open) {
            noteClosed();
            break;
        }
        request.body = buffer.substr(0, length);
        buffer.erase(0, length);

        const std::string route = request.path.substr(0, request.path.find('?'));
        FakeFault answer;
        {
            std::lock_guard guard(lock);
            requests.push_back(request);
            auto& queued = faults[route];
            if (!queued.empty()) {
                answer = std::move(queued.front());
                queued.pop_front();
            } else if (const auto it = routes.find({request.method, route}); it != routes.end()) {
                answer.response = it->second(request);
            } else {
                answer.response.status = 404;
            }
        }
        if (answer.delay.count() > 0 && waitStopping(answer.delay)) break;
        if (answer.drop) break;

        const FakeResponse& response = answer.response;
        std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + reasonPhrase(response.status) + "\r\n";
        for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
        out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n\r\n";
        const bool withBody = request.method != "HEAD";
        if (answer.stallAfter || answer.cutAfter) {
            const std::size_t sent = std::min(response.body.size(), answer.stallAfter ? *answer.stallAfter : *answer.cutAfter);
            if (withBody) out += response.body.substr(0, sent);
            if (!writeAll(ssl, out)) break;
            if (answer.cutAfter) break;
            {
                std::lock_guard guard(lock);
                ++stallCount;
            }
            // Silence until the client goes (or the server stops).
            std::string ignored;
            while (readMore(ssl, ignored)) ignored.clear();
            noteClosed();
            break;
        }
        if (withBody) out += response.body;
        if (!writeAll(ssl, out)) break;
        if (lowerCased(request.header("connection")) == "close") break;
        for (const auto& [name, value] : response.headers)
            if (lowerCased(name) == "connection" && lowerCased(value) == "close") open = false;
    }
    SSL_shutdown(ssl);
    SSL_free(ssl);
    std::lock_guard guard(lock);
    liveSockets.erase(socket);
    ::close(socket);
}

std::vector<std::string> FakeHttpsServer::dropboxNames() {
    return {"www.dropbox.test", "api.dropboxapi.test", "content.dropboxapi.test", "127.0.0.1"};
}

FakeHttpsServer::FakeHttpsServer(std::vector<std::string> leafNames) : state_(std::make_shared<State>()) {
    State& s = *state_;
    // A client that goes mid-answer must not end the test run with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    char folder[] = "/tmp/sonark-https-XXXXXX";  // mkdtemp makes it 0700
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
    if (!names.empty()) extensions.push_back({NID_subject_alt_name, names});
    const CertPtr leaf = makeCertificate(leafKey.get(), leafNames.empty() ? "nameless" : leafNames.front(), ca.cert.get(),
                                         ca.key.get(), 2, extensions);
    s.caPath = (s.folder / "ca.pem").string();
    writePem(s.caPath, ca.cert.get());

    s.context.reset(SSL_CTX_new(TLS_server_method()));
    require(s.context != nullptr, "no TLS context");
    SSL_CTX_set_min_proto_version(s.context.get(), TLS1_2_VERSION);
    require(SSL_CTX_use_certificate(s.context.get(), leaf.get()) == 1, "leaf refused");
    require(SSL_CTX_use_PrivateKey(s.context.get(), leafKey.get()) == 1, "leaf key refused");

    s.listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    require(s.listener >= 0, "no socket");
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
    s.acceptor = std::thread([&s] { s.acceptLoop(); });
}

FakeHttpsServer::~FakeHttpsServer() {
    State& s = *state_;
    std::vector<std::thread> threads;
    {
        std::lock_guard guard(s.lock);
        s.stopping = true;
        for (const int socket : s.liveSockets) ::shutdown(socket, SHUT_RDWR);
    }
    s.changed.notify_all();
    const char wake = 1;
    [[maybe_unused]] const auto written = ::write(s.wakeWrite, &wake, 1);
    s.acceptor.join();
    {
        std::lock_guard guard(s.lock);
        threads.swap(s.threads);
    }
    for (auto& thread : threads) thread.join();
    ::close(s.listener);
    ::close(s.wakeRead);
    ::close(s.wakeWrite);
    std::error_code ignored;
    std::filesystem::remove_all(s.folder, ignored);
}

int FakeHttpsServer::port() const { return state_->port; }
std::string FakeHttpsServer::caFile() const { return state_->caPath; }

std::string FakeHttpsServer::otherCaFile() const {
    const Authority other = makeAuthority("Sonark Other CA");
    const std::string path = (state_->folder / "other-ca.pem").string();
    writePem(path, other.cert.get());
    return path;
}

void FakeHttpsServer::route(const std::string& method, const std::string& path, Handler handler) {
    std::lock_guard guard(state_->lock);
    state_->routes[{method, path}] = std::move(handler);
}

void FakeHttpsServer::script(const std::string& path, FakeFault fault) {
    std::lock_guard guard(state_->lock);
    state_->faults[path].push_back(std::move(fault));
}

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
