/*
 * Accepts loopback connections on a port the kernel picks, reads each request up to the blank line
 * and hands the socket and the text to a callback on the server's own thread. The accept count is
 * shared with waiting tests under a mutex. Shutdown sets a flag, closes the write end of a pipe
 * and shuts the listening socket down, then joins the thread. A handler that blocks for long
 * should therefore wait through wait_for_hangup() or look at stopping(), or the destructor waits
 * as long as it does.
 */
#pragma once
// A tiny HTTP server on 127.0.0.1 for the read tests: one thread, one
// connection at a time, each answered by the test's handler.

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace local_test {

class HttpServer {
public:
    // `handler` gets the connected socket and the request's head.
    using Handler = std::function<void(int fd, const std::string& request)>;

    explicit HttpServer(Handler handler) : handler_(std::move(handler)) {
        listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel choose a free one; getsockname() below reads back which it was.
        address.sin_port = 0;
        if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listen_fd_, 8) != 0) {
            throw std::runtime_error("cannot listen on 127.0.0.1");
        }
        socklen_t size = sizeof address;
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        if (::pipe2(stop_pipe_, O_CLOEXEC) != 0) throw std::runtime_error("cannot make the server's stop pipe");
        // Started last, because the thread uses the listening socket and a handler may poll the
        // pipe at once.
        thread_ = std::thread([this] { serve(); });
    }
    ~HttpServer() {
        stop_ = true;
        // Wakes a handler waiting for its client, and the accept.
        ::close(stop_pipe_[1]);
        ::shutdown(listen_fd_, SHUT_RDWR);
        // The thread may still be using the listening socket and the pipe's read end, so both are
        // closed only after it has ended.
        thread_.join();
        ::close(stop_pipe_[0]);
        ::close(listen_fd_);
    }
    // The thread captures `this`, and the descriptors must be closed only once.
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    bool stopping() const { return stop_; }
    // Waits until `count` connections have been accepted; false when `limit`
    // passed first.
    bool wait_for_connections(int count, std::chrono::milliseconds limit) const {
        // The count is a running total, so connections accepted before the call count too.
        std::unique_lock lock(mutex_);
        return accepted_changed_.wait_for(lock, limit, [&] { return accepted_ >= count; });
    }

    static void send_all(int fd, const std::string& data) {
        std::size_t sent = 0;
        while (sent < data.size()) {
            // send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a client
            // that hung up into an error return instead of a SIGPIPE that would end the test
            // program.
            const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<std::size_t>(n);
        }
    }
    // Waits until the client hangs up (true) or the server stops (false).
    bool wait_for_hangup(int fd) const {
        for (;;) {
            // Nothing is written to the pipe: closing its write end raises POLLHUP, which poll()
            // reports without being asked.
            pollfd p[2] = {{fd, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
            if (::poll(p, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            if (p[1].revents != 0) return false;
            char c;
            // Bytes the client still sends are read and dropped; only end of stream or an error
            // counts as a hangup.
            if (p[0].revents != 0 && ::recv(fd, &c, 1, 0) <= 0) return true;
        }
    }

    // A port on which nothing listens.
    static std::string dead_url() {
        // Bound to get a port number but closed without listen().
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t size = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
        ::close(fd);
        return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/gone.bin";
    }

private:
    void serve() {
        while (!stop_) {
            const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            // The destructor's shutdown makes accept4() fail, which ends the thread.
            if (fd < 0) return;
            {
                std::lock_guard lock(mutex_);
                // Counted before the request is read, so a waiting test may go on before the
                // handler has run.
                ++accepted_;
            }
            accepted_changed_.notify_all();
            std::string request;
            char buffer[4096];
            // Body bytes that arrive with the head stay in `request`, and a client that closes
            // early leaves it cut short.
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            // The socket is closed as soon as the handler returns, so the handler must neither
            // close it nor keep it.
            handler_(fd, request);
            ::close(fd);
        }
    }

    Handler handler_;
    int listen_fd_ = -1;
    int port_ = 0;
    int stop_pipe_[2] = {-1, -1};
    // Written by the destroying thread and read by the server thread without the mutex.
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    mutable std::condition_variable accepted_changed_;
    int accepted_ = 0;
    std::thread thread_;
};

}  // namespace local_test
