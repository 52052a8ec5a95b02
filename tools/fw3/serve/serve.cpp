// fw3 serve: a local web server over a collection of documents.
#include <httplib.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/socket.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "convert/commands.h"
#include "convert/convert.h"
#include "fw3host/errors.h"
#include "serve/serve_catalog.h"
#include "serve/serve_module.h"
#include "serve/serve_pages.h"
#include "serve/serve_tree.h"

namespace fw3::cli {
namespace {

constexpr size_t kMaxQueryValue = 256;
// cpp-httplib bounds each header line (8 KiB) and the request line; the
// headers in all are bounded here.
constexpr size_t kMaxHeaders = 100, kMaxHeaderBytes = 32 * 1024;

bool Loopback(const std::string &address) {
    return address == "localhost" || address == "::1" || address.rfind("127.", 0) == 0;
}

Query QueryOf(const httplib::Request &req) {
    Query q;
    for (const auto &[key, value] : req.params)
        if (q.count(key) == 0) q.emplace(key, value.substr(0, kMaxQueryValue));
    return q;
}

// A page number as the links write it: 1 to 10^9, digits only.
uint32_t PageNumber(const Query &q) {
    const auto it = q.find("page");
    if (it == q.end()) return 1;
    const std::string &s = it->second;
    if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos) return 0;
    return static_cast<uint32_t>(std::stoul(s));
}

void Html(httplib::Response &res, int status, const std::string &body) {
    res.status = status;
    res.set_content(body, "text/html; charset=utf-8");
}

void Route(Catalog &catalog, const httplib::Request &req, httplib::Response &res) {
    const std::string &path = req.path;
    const Query query = QueryOf(req);
    if (path == "/") return Html(res, 200, CollectionPage(catalog, query));
    if (path == "/search") return Html(res, 200, SearchPage(catalog, query));
    if (path == "/static/serve.css") return res.set_content(ServeStyle(), "text/css; charset=utf-8");
    if (path == "/static/serve.js") return res.set_content(ServeScript(), "text/javascript; charset=utf-8");
    if (path.rfind("/doc/", 0) == 0) {
        const uint32_t page = PageNumber(query);
        const std::string name = path.substr(5);
        if (page == 0 || !ServeTree::WellFormed(name)) return Html(res, 404, MessagePage("Not found", "No such page."));
        PageResult r = DocumentPage(catalog, name, page);
        return Html(res, r.status, r.html);
    }
    if (path.rfind("/download/", 0) == 0) {
        const std::string name = path.substr(10);
        const auto format = query.find("format");
        if (!ServeTree::WellFormed(name) || format == query.end())
            return Html(res, 404, MessagePage("Not found", "No such document or format."));
        Download d = DownloadDocument(catalog, name, format->second);
        if (d.status != 200) return Html(res, d.status, d.body);
        res.set_header("Content-Disposition", "attachment; filename=\"" + d.fileName + "\"");
        return res.set_content(d.body, d.contentType.c_str());
    }
    Html(res, 404, MessagePage("Not found", "No such page."));
}

// The listening socket: SO_REUSEADDR (a restart may take the port again at
// once) but not cpp-httplib's default SO_REUSEPORT, with which another
// program could bind the same port and take connections; and a queue of
// connections longer than cpp-httplib's 5, which makes clients that connect
// at the same moment wait a second for their SYN to be sent again.
class ListenSocket {
public:
    void Install(httplib::Server &server) {
        server.set_socket_options([this](socket_t sock) {
            int yes = 1;
            setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
            fd_ = sock;
        });
    }
    void Lengthen() const {
        if (fd_ >= 0) listen(fd_, 256);
    }

private:
    int fd_ = -1;
};

void Configure(httplib::Server &server, Catalog &catalog, size_t threads) {
    server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server.set_payload_max_length(64 * 1024);
    // Headers and body go out in separate writes: without this, each
    // response of a kept-alive connection waits for the client's delayed
    // acknowledgement.
    server.set_tcp_nodelay(true);
    server.set_read_timeout(10, 0);
    server.set_write_timeout(30, 0);
    server.set_keep_alive_timeout(5);
    // A connection holds a thread of the pool while it is kept alive: a
    // bounded number of requests each, so that waiting clients get a turn.
    server.set_keep_alive_max_count(100);
    server.set_default_headers({
        {"Content-Security-Policy",
         "default-src 'none'; style-src 'self' 'unsafe-inline'; script-src 'self'; connect-src 'self'; "
         "img-src 'self'; form-action 'self'; base-uri 'none'; frame-ancestors 'none'"},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
        {"Cache-Control", "no-store"},
    });
    server.set_pre_routing_handler([](const httplib::Request &req, httplib::Response &res) {
        size_t bytes = 0;
        for (const auto &[name, value] : req.headers) bytes += name.size() + value.size() + 4;
        if (req.headers.size() <= kMaxHeaders && bytes <= kMaxHeaderBytes) return httplib::Server::HandlerResponse::Unhandled;
        Html(res, 431, MessagePage("Request headers too large", "At most 100 headers of 32 KiB in all."));
        return httplib::Server::HandlerResponse::Handled;
    });
    server.Get(".*", [&catalog](const httplib::Request &req, httplib::Response &res) { Route(catalog, req, res); });
    // Whatever else goes wrong in a request ends that request alone.
    server.set_exception_handler([](const httplib::Request &, httplib::Response &res, std::exception_ptr) {
        Html(res, 500, MessagePage("Server error", "This request failed; the server goes on."));
    });
    server.set_error_handler([](const httplib::Request &, httplib::Response &res) {
        if (!res.body.empty()) return;
        if (res.status == 404) return Html(res, 404, MessagePage("Not found", "No such page."));
        Html(res, res.status, MessagePage("Request refused", "The server does not answer this request (status " +
                                                                 std::to_string(res.status) + ")."));
    });
}

ServeSettings SettingsFrom(const ServeOptions &o) {
    ServeSettings s;
    s.encoding = o.encoding;
    s.requestTime = std::chrono::milliseconds(static_cast<int64_t>(o.timeLimit * 1000));
    return s;
}

// Ctrl-C (SIGINT) and SIGTERM stop the server: a thread of its own waits
// for them, with the signals blocked everywhere else.
class StopOnSignal {
public:
    StopOnSignal() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGINT);
        sigaddset(&set_, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &set_, nullptr);
    }
    void Start(httplib::Server &server) {
        thread_ = std::thread([this, &server] {
            int signal = 0;
            sigwait(&set_, &signal);
            // The server may not be listening yet: ask until it has stopped.
            while (!listened_) {
                server.stop();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    void Listened() {
        listened_ = true;
        pthread_kill(thread_.native_handle(), SIGTERM);  // no-op once it has its signal
        thread_.join();
    }

private:
    sigset_t set_;
    std::atomic<bool> listened_{false};
    std::thread thread_;
};

}  // namespace

int ServeCollection(const ServeOptions &o) {
    ServeSettings settings = SettingsFrom(o);
    if (settings.encoding != "auto") {
        CommonOptions common;
        common.encoding = settings.encoding;
        if (!CodePageOrUsage(common)) return kExitUsage;
    }
    std::unique_ptr<host::FilterLibrary> filter;
    std::unique_ptr<ServeTree> tree;
    try {
        tree = std::make_unique<ServeTree>(o.roots.empty() ? std::vector<std::string>{"."} : o.roots);
        CommonOptions common;
        common.filter = o.filter;
        filter = LoadFilter(common);
    } catch (const std::exception &e) {
        std::cerr << "fw3: " << e.what() << "\n";
        return kExitFailed;
    }
    // One heap a thread would let memory grow with the pool's threads.
    mallopt(M_ARENA_MAX, 4);
    StopOnSignal signals;
    Catalog catalog(*tree, *filter, settings);
    httplib::Server server;
    ListenSocket socket;
    socket.Install(server);
    Configure(server, catalog, o.threads != 0 ? o.threads : std::clamp(4 * std::thread::hardware_concurrency(), 16u, 64u));
    const int port = o.port == 0 ? server.bind_to_any_port(o.bind) : (server.bind_to_port(o.bind, o.port) ? o.port : -1);
    if (port <= 0) {
        std::cerr << "fw3: cannot listen on " << o.bind << " port " << o.port << "\n";
        return kExitFailed;
    }
    socket.Lengthen();
    if (!Loopback(o.bind))
        std::cerr << "fw3: warning: listening on " << o.bind
                  << ": the collection is visible to every machine that can reach this address\n";
    const std::string host = o.bind.find(':') != std::string::npos ? "[" + o.bind + "]" : o.bind;
    std::cout << "fw3 serve: http://" << host << ":" << port << "/ (Ctrl-C stops)" << std::endl;
    catalog.Start();
    signals.Start(server);
    server.listen_after_bind();
    signals.Listened();
    catalog.Stop();
    std::cout << "fw3 serve: stopped" << std::endl;
    return kExitOk;
}

}  // namespace fw3::cli
