// What keeps one client from taking the server: the names a request may be
// addressed to (a page of another site that has its name resolved to the
// loopback address is refused), a deadline for each request's head, a
// bound on the connections one client address holds, and a pool of worker
// threads that starts as many as the system lets it.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <optional>
#include <vector>

namespace fw3::cli {

// The Host header values a request may carry: the loopback names and the
// bound address with the server's port, and the names allowed for a proxy
// (with any port or none).
class HostNames {
public:
    HostNames(const std::string &bind, int port, const std::vector<std::string> &allowed);
    bool Allows(const std::string &host) const;

private:
    std::vector<std::string> exact_;    // lowercased, "name:port"
    std::vector<std::string> anyPort_;  // lowercased names
};

// The connections being served: how many each client address holds.
class ClientCounts {
public:
    explicit ClientCounts(size_t perClient) : perClient_(perClient) {}
    // A connection taken by a worker: false when its address holds its
    // share already (it is refused).
    bool Admit(const std::string &address);
    void Release(const std::string &address);
    size_t perClient() const { return perClient_; }

private:
    size_t perClient_;
    std::mutex mutex_;
    std::map<std::string, size_t> held_;
};

// Worker threads for the connections: as many as asked that the system
// lets start.
class WorkerPool {
public:
    explicit WorkerPool(size_t wanted);
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;
    size_t started() const { return threads_.size(); }
    void Enqueue(std::function<void()> task);
    void Shutdown();

    // What the server is given (and deletes): a view of the pool.
    httplib::TaskQueue *Queue();

private:
    void Work();
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

// The server with its own handling of each connection: the client's
// share of connections is checked first, and each request's head (its
// line and headers) must arrive in full within `headTime` of its first
// byte, however slowly it trickles in: a client that sends a byte now and
// then would otherwise hold a worker as long as it likes.
class GuardedServer : public httplib::Server {
public:
    GuardedServer(ClientCounts &clients, std::chrono::milliseconds headTime, std::chrono::seconds keepAlive);

protected:
    bool process_and_close_socket(socket_t sock) override;

private:
    // One request read from `stream` and answered. cpp-httplib 0.11 takes
    // the stream alone; later versions the peer's and the server's
    // addresses beside it, which the stream knows.
    template <typename Stream, typename Setup>
    bool ProcessRequest(Stream &stream, bool last, bool &closed, const Setup &setup) {
        const std::function<void(httplib::Request &)> set = setup;
        if constexpr (requires { this->process_request(stream, last, closed, set); }) {
            return this->process_request(stream, last, closed, set);
        } else {
            std::string remote, local;
            int remotePort = 0, localPort = 0;
            stream.get_remote_ip_and_port(remote, remotePort);
            stream.get_local_ip_and_port(local, localPort);
            return this->process_request(stream, remote, remotePort, local, localPort, last, closed, set);
        }
    }

    ClientCounts &clients_;
    std::chrono::milliseconds headTime_;
    std::chrono::seconds keepAlive_;
};

// An address as the peer of a connection gives it ("127.0.0.1", "::1").
bool PeerOf(int fd, std::string &address, int &port);

}  // namespace fw3::cli
