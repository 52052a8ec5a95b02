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
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "convert/commands.h"
#include "convert/convert.h"
#include "fw3host/errors.h"
#include "serve/serve_catalog.h"
#include "serve/serve_guard.h"
#include "serve/serve_module.h"
#include "serve/serve_pages.h"
#include "serve/serve_tree.h"

namespace fw3::cli {
namespace {

constexpr size_t kMaxQueryValue = 256;
constexpr int kKeepAliveSeconds = 5;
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
    // Browsers ask for an icon of their own accord: none, and no error.
    if (path == "/favicon.ico") return void(res.status = 204);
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
        const auto section = query.find("section");
        Download d = DownloadDocument(catalog, name, format->second, section == query.end() ? "" : section->second);
        if (d.status != 200) return Html(res, d.status, d.body);
        if (!d.damage.empty()) res.set_header("X-Fw3-Damage", d.damage);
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


void Configure(httplib::Server &server, Catalog &catalog, WorkerPool &pool, const HostNames &hosts) {
    server.new_task_queue = [&pool] { return pool.Queue(); };
    server.set_payload_max_length(64 * 1024);
    server.set_read_timeout(10, 0);
    server.set_write_timeout(30, 0);
    server.set_keep_alive_timeout(kKeepAliveSeconds);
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
    // Every request is answered here, its head read: the routes of
    // cpp-httplib match paths with std::regex, whose "." takes no line end,
    // and a document's name may hold one.
    server.set_pre_routing_handler([&catalog, &hosts](const httplib::Request &req, httplib::Response &res) {
        size_t bytes = 0;
        for (const auto &[name, value] : req.headers) bytes += name.size() + value.size() + 4;
        if (req.headers.size() > kMaxHeaders || bytes > kMaxHeaderBytes) {
            Html(res, 431, MessagePage("Request headers too large", "At most 100 headers of 32 KiB in all."));
        } else if (!hosts.Allows(req.get_header_value("Host"))) {
            // A page of another site whose name was made to lead here
            // (DNS rebinding) is refused: it would read the collection
            // through its visitor's browser.
            Html(res, 421, MessagePage("Misdirected request",
                                       "This server answers only requests addressed to the names it listens on."));
        } else if (req.method != "GET" && req.method != "HEAD") {
            res.set_header("Allow", "GET, HEAD");
            Html(res, 405, MessagePage("Method not allowed", "This server answers GET and HEAD alone."));
        } else {
            Route(catalog, req, res);
        }
        return httplib::Server::HandlerResponse::Handled;
    });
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
            signalled_ = !listened_;
            // The server may not be listening yet: ask until it has stopped.
            while (!listened_) {
                server.stop();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    void Listened() {
        listened_ = true;
        if (!thread_.joinable()) return;
        pthread_kill(thread_.native_handle(), SIGTERM);  // no-op once it has its signal
        thread_.join();
    }
    ~StopOnSignal() { Listened(); }
    bool stopped() const { return signalled_; }

private:
    sigset_t set_;
    std::atomic<bool> listened_{false}, signalled_{false};
    std::thread thread_;
};

// What a collection is served or indexed from: its roots, the filter and
// the index's file.
struct Opened {
    std::unique_ptr<ServeTree> tree;
    std::unique_ptr<host::FilterLibrary> filter;
    std::unique_ptr<Store> store;
};

// The index's file: the one named, else the collection's in the cache
// folder, else (where that cannot be made, and `fallBack`) one that lasts
// this run only.
std::unique_ptr<Store> OpenStore(const std::vector<std::string> &roots, const std::string &index,
                                 const std::string &encoding, bool fallBack) {
    if (!index.empty() || !fallBack) return std::make_unique<Store>(index.empty() ? DefaultIndexFile(roots) : index, encoding);
    try {
        return std::make_unique<Store>(DefaultIndexFile(roots), encoding);
    } catch (const StoreError &e) {
        std::cerr << "fw3: warning: " << e.what() << "; the search index lasts this run only\n";
        return std::make_unique<Store>(":memory:", encoding);
    }
}

// Opens them, or says in one line why not (the exit status then).
int OpenCollection(std::vector<std::string> roots, const std::string &filter, const std::string &index,
                   const std::string &encoding, bool fallBack, Opened &opened) {
    if (encoding != "auto") {
        CommonOptions common;
        common.encoding = encoding;
        if (!CodePageOrUsage(common)) return kExitUsage;
    }
    if (roots.empty()) roots = {"."};
    try {
        opened.tree = std::make_unique<ServeTree>(roots);
        CommonOptions common;
        common.filter = filter;
        opened.filter = LoadFilter(common);
        opened.store = OpenStore(roots, index, encoding, fallBack);
    } catch (const std::exception &e) {
        std::cerr << "fw3: " << e.what() << "\n";
        return kExitFailed;
    }
    return kExitOk;
}

// Binds the address, says where the server is, and serves until a signal
// stops it.
int Listen(const ServeOptions &o, GuardedServer &server, StopOnSignal &signals, Catalog &catalog, WorkerPool &pool) {
    ListenSocket socket;
    socket.Install(server);
    const int port = o.port == 0 ? server.bind_to_any_port(o.bind) : (server.bind_to_port(o.bind, o.port) ? o.port : -1);
    if (port <= 0) {
        std::cerr << "fw3: cannot listen on " << o.bind << " port " << o.port << "\n";
        return kExitFailed;
    }
    socket.Lengthen();
    const HostNames hosts(o.bind, port, o.allowHosts);
    Configure(server, catalog, pool, hosts);
    if (!Loopback(o.bind))
        std::cerr << "fw3: warning: listening on " << o.bind
                  << ": the collection is visible to every machine that can reach this address\n";
    const std::string host = o.bind.find(':') != std::string::npos ? "[" + o.bind + "]" : o.bind;
    std::cout << "fw3 serve: http://" << host << ":" << port << "/ (Ctrl-C stops)" << std::endl;
    if (!signals.stopped()) server.listen_after_bind();
    return kExitOk;
}

}  // namespace

int ServeCollection(const ServeOptions &o) {
    const ServeSettings settings = SettingsFrom(o);
    Opened opened;
    if (const int status = OpenCollection(o.roots, o.filter, o.index, settings.encoding, true, opened)) return status;
    // One heap a thread would let memory grow with the pool's threads.
    mallopt(M_ARENA_MAX, 4);
    const size_t wanted =
        o.threads != 0 ? o.threads : std::clamp(4 * std::thread::hardware_concurrency(), 16u, 64u);
    ClientCounts clients(o.perClient != 0 ? o.perClient : std::max<size_t>(wanted - wanted / 4, 1));
    GuardedServer server(clients, std::chrono::milliseconds(static_cast<int64_t>(o.headTime * 1000)),
                         std::chrono::seconds(kKeepAliveSeconds));
    StopOnSignal signals;  // after the server, which it stops: ended before it
    Catalog catalog(*opened.tree, *opened.filter, settings, *opened.store);
    std::unique_ptr<WorkerPool> pool;
    try {
        // The thread that waits for Ctrl-C first: the server stops on it
        // whatever else could or could not be started; then the reading
        // of the collection, and the workers with what is left.
        signals.Start(server);
        catalog.Start();
        pool = std::make_unique<WorkerPool>(wanted);
    } catch (const std::system_error &e) {
        std::cerr << "fw3: cannot start the server's threads: " << e.what() << "\n";
        return kExitFailed;
    }
    if (pool->started() == 0) {
        std::cerr << "fw3: cannot start the server's threads: the system lets none start\n";
        return kExitFailed;
    }
    if (pool->started() < wanted)
        std::cerr << "fw3: warning: " << pool->started() << " of the " << wanted
                  << " threads asked for could be started; serving with those\n";
    if (const int status = Listen(o, server, signals, catalog, *pool)) return status;
    signals.Listened();
    catalog.Stop();
    std::cout << "fw3 serve: stopped" << std::endl;
    return kExitOk;
}

}  // namespace fw3::cli

namespace fw3::cli {

int IndexCollection(const IndexOptions &o) {
    ServeSettings settings;
    settings.encoding = o.encoding;
    Opened opened;
    if (const int status = OpenCollection(o.roots, o.filter, o.index, settings.encoding, false, opened)) return status;
    Store *store = opened.store.get();
    Catalog catalog(*opened.tree, *opened.filter, settings, *store);
    // Ctrl-C ends the reading after the document being read; what was read
    // before it is kept.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::atomic<bool> done{false};
    std::thread waiter;
    try {
        waiter = std::thread([&] {
            int signal = 0;
            sigwait(&set, &signal);
            if (!done) catalog.RequestStop();
        });
    } catch (const std::system_error &e) {
        std::cerr << "fw3: cannot start a thread: " << e.what() << "\n";
        return kExitFailed;
    }
    const auto start = std::chrono::steady_clock::now();
    catalog.Run();
    done = true;
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    const Catalog::Progress p = catalog.progress();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!o.quiet) {
        char took[32];
        std::snprintf(took, sizeof took, "%.1f", seconds);
        std::cout << "fw3 index: " << store->file() << ": " << p.found << " documents, " << p.read - p.fromIndex
                  << " read, " << p.fromIndex << " unchanged, " << p.removed << " dropped, " << p.failed
                  << " that cannot be read (" << took << " s)" << std::endl;
    }
    return p.done && p.read == p.found ? kExitOk : kExitFailed;
}

}  // namespace fw3::cli
