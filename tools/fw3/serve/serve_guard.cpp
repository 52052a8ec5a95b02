#include "serve/serve_guard.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace fw3::cli {
namespace {

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// An address as a Host header writes it: IPv6 in brackets.
std::string HostForm(const std::string &address) {
    if (address.find(':') != std::string::npos && address.front() != '[') return "[" + address + "]";
    return address;
}

bool AllDigits(std::string_view s) {
    return !s.empty() && s.size() <= 5 && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// What a task queue's enqueue answers: nothing in cpp-httplib 0.11 (Debian
// 12), whether the task was taken in later versions (0.18, Debian 13).
using EnqueueResult = decltype(std::declval<httplib::TaskQueue &>().enqueue(std::function<void()>()));

// The answer "taken" in either form.
template <typename Result>
Result Taken() {
    if constexpr (!std::is_void_v<Result>) return true;
}

// The view the server owns and deletes; the pool lives on.
class QueueView : public httplib::TaskQueue {
public:
    explicit QueueView(WorkerPool &pool) : pool_(pool) {}
    EnqueueResult enqueue(std::function<void()> fn) override {
        pool_.Enqueue(std::move(fn));
        return Taken<EnqueueResult>();
    }
    void shutdown() override { pool_.Shutdown(); }

private:
    WorkerPool &pool_;
};

// A connection as cpp-httplib reads and writes it, with a deadline for
// the reading of a request's head on top of the timeout of each read.
class ConnectionStream : public httplib::Stream {
public:
    using Clock = std::chrono::steady_clock;
    // `stopping` says when the server stops: a read that waits ends then.
    ConnectionStream(int fd, std::string address, int port, std::chrono::microseconds readTime,
                     std::chrono::microseconds writeTime, std::function<bool()> stopping)
        : fd_(fd), address_(std::move(address)), port_(port), readTime_(readTime), writeTime_(writeTime),
          stopping_(std::move(stopping)) {}

    void SetDeadline(std::optional<Clock::time_point> deadline) { deadline_ = deadline; }

    // Waits for the first byte of a request: false when the connection is
    // closed, the time is up, or the server stops.
    bool AwaitRequest(std::chrono::milliseconds wait) const { return buffered_ < filled_ || Readable(wait); }

    bool is_readable() const override { return buffered_ < filled_ || Readable(ReadWait()); }
    bool is_writable() const override {
        return Poll(POLLOUT, std::chrono::duration_cast<std::chrono::milliseconds>(writeTime_).count()) > 0;
    }
    ssize_t read(char *ptr, size_t size) override {
        if (buffered_ == filled_) {
            if (!is_readable()) return -1;
            const ssize_t got = recv(fd_, buffer_, sizeof buffer_, 0);
            if (got <= 0) return got;
            buffered_ = 0;
            filled_ = static_cast<size_t>(got);
        }
        const size_t n = std::min(size, filled_ - buffered_);
        std::memcpy(ptr, buffer_ + buffered_, n);
        buffered_ += n;
        return static_cast<ssize_t>(n);
    }
    ssize_t write(const char *ptr, size_t size) override {
        if (!is_writable()) return -1;
        return send(fd_, ptr, size, MSG_NOSIGNAL);
    }
    void get_remote_ip_and_port(std::string &ip, int &port) const override {
        ip = address_;
        port = port_;
    }
    void get_local_ip_and_port(std::string &ip, int &port) const override {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        char host[NI_MAXHOST], service[NI_MAXSERV];
        if (getsockname(fd_, reinterpret_cast<sockaddr *>(&addr), &len) == 0 &&
            getnameinfo(reinterpret_cast<sockaddr *>(&addr), len, host, sizeof host, service, sizeof service,
                        NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
            ip = host;
            port = std::atoi(service);
        }
    }
    socket_t socket() const override { return fd_; }

private:
    // A read waits its timeout, and no longer than the head's deadline.
    std::chrono::milliseconds ReadWait() const {
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(readTime_);
        if (deadline_) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline_ - Clock::now());
            wait = std::min(wait, std::max(left, std::chrono::milliseconds(0)));
        }
        return wait;
    }
    // Whether a byte comes within `wait`, asking every 100 ms whether the
    // server stops.
    bool Readable(std::chrono::milliseconds wait) const {
        const auto end = Clock::now() + wait;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            const int ready = Poll(POLLIN, std::clamp<int64_t>(left.count(), 0, 100));
            if (ready != 0) return ready > 0;
            if (left.count() <= 100 || stopping_()) return false;
        }
    }
    int Poll(short events, int64_t ms) const {
        pollfd p{fd_, events, 0};
        int r;
        do {
            r = poll(&p, 1, static_cast<int>(ms));
        } while (r < 0 && errno == EINTR);
        return r;
    }

    int fd_;
    std::string address_;
    int port_;
    std::chrono::microseconds readTime_, writeTime_;
    std::function<bool()> stopping_;
    std::optional<Clock::time_point> deadline_;
    char buffer_[4096];
    size_t buffered_ = 0, filled_ = 0;
};

}  // namespace

HostNames::HostNames(const std::string &bind, int port, const std::vector<std::string> &allowed) {
    const std::string suffix = ":" + std::to_string(port);
    for (const std::string &name : {std::string("127.0.0.1"), std::string("localhost"), std::string("[::1]"),
                                    HostForm(Lower(bind))}) {
        exact_.push_back(name + suffix);
        // A client leaves the port out when it is the default one.
        if (port == 80) exact_.push_back(name);
    }
    for (const std::string &name : allowed) anyPort_.push_back(Lower(name));
}

bool HostNames::Allows(const std::string &host) const {
    const std::string h = Lower(host);
    if (std::find(exact_.begin(), exact_.end(), h) != exact_.end()) return true;
    // A proxy's name, with a port or without.
    const size_t colon = h.rfind(':');
    const bool hasPort = colon != std::string::npos && h.find(']', colon) == std::string::npos &&
                         AllDigits(std::string_view(h).substr(colon + 1));
    const std::string name = hasPort ? h.substr(0, colon) : h;
    return !name.empty() && std::find(anyPort_.begin(), anyPort_.end(), name) != anyPort_.end();
}

bool PeerOf(int fd, std::string &address, int &port) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (getpeername(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0) return false;
    char host[NI_MAXHOST], service[NI_MAXSERV];
    if (getnameinfo(reinterpret_cast<sockaddr *>(&addr), len, host, sizeof host, service, sizeof service,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return false;
    address = host;
    port = std::atoi(service);
    return true;
}

bool ClientCounts::Admit(const std::string &address) {
    std::lock_guard lock(mutex_);
    size_t &held = held_[address];
    if (held >= perClient_) return false;
    ++held;
    return true;
}

void ClientCounts::Release(const std::string &address) {
    std::lock_guard lock(mutex_);
    const auto it = held_.find(address);
    if (it != held_.end() && --it->second == 0) held_.erase(it);
}

WorkerPool::WorkerPool(size_t wanted) {
    threads_.reserve(wanted);
    for (size_t k = 0; k < wanted; ++k) {
        try {
            threads_.emplace_back([this] { Work(); });
        } catch (const std::system_error &) {
            break;  // the system lets no more start: the pool works with those it has
        }
    }
}

WorkerPool::~WorkerPool() { Shutdown(); }

void WorkerPool::Enqueue(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void WorkerPool::Shutdown() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread &t : threads_)
        if (t.joinable()) t.join();
}

void WorkerPool::Work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
            if (tasks_.empty()) return;  // stopping, and nothing is left to do
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

httplib::TaskQueue *WorkerPool::Queue() { return new QueueView(*this); }

GuardedServer::GuardedServer(ClientCounts &clients, std::chrono::milliseconds headTime,
                             std::chrono::seconds keepAlive)
    : clients_(clients), headTime_(headTime), keepAlive_(keepAlive) {}

bool GuardedServer::process_and_close_socket(socket_t sock) {
    std::string address;
    int port = 0;
    if (!PeerOf(sock, address, port) || !clients_.Admit(address)) {
        static const char kBusy[] =
            "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 53\r\n"
            "Connection: close\r\n\r\nThis address holds too many connections; try again.\r\n";
        (void)!send(sock, kBusy, sizeof kBusy - 1, MSG_NOSIGNAL);
        shutdown(sock, SHUT_RDWR);
        close(sock);
        return true;
    }
    // Headers and body go out in separate writes: without this, each
    // response of a kept-alive connection waits for the client's delayed
    // acknowledgement.
    int yes = 1;
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    ConnectionStream stream(sock, address, port,
                            std::chrono::seconds(read_timeout_sec_) + std::chrono::microseconds(read_timeout_usec_),
                            std::chrono::seconds(write_timeout_sec_) + std::chrono::microseconds(write_timeout_usec_),
                            [this] { return svr_sock_ == INVALID_SOCKET; });
    bool ok = false;
    for (size_t count = keep_alive_max_count_; count > 0; --count) {
        // The next request: its first byte within the kept-alive time (or
        // the server stops), the rest of its head within headTime_ of it.
        if (!stream.AwaitRequest(keepAlive_)) break;
        stream.SetDeadline(std::chrono::steady_clock::now() + headTime_);
        bool closed = false;
        ok = ProcessRequest(stream, count == 1, closed, [&stream](httplib::Request &) { stream.SetDeadline({}); });
        if (!ok || closed) break;
    }
    shutdown(sock, SHUT_RDWR);
    close(sock);
    clients_.Release(address);
    return ok;
}

}  // namespace fw3::cli
