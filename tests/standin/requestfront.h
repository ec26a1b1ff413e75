#pragma once
// A loopback front for one stand-in role. Browsers may send a second "?" inside a query (a return
// address carried in a parameter); the packaged server library refuses such a request line before any
// route runs. The front writes every further "?" of the request line as "%3F" and passes the bytes on.

#include <mutex>
#include <thread>
#include <vector>

namespace StandIn {

class RequestLineFront
{
public:
    // Forwards to 127.0.0.1:backendPort; the backend must close each connection after one request.
    explicit RequestLineFront(int backendPort);
    ~RequestLineFront();
    RequestLineFront(const RequestLineFront &) = delete;
    RequestLineFront &operator=(const RequestLineFront &) = delete;

    int port() const { return m_port; }

private:
    void acceptLoop();
    void serve(int client);

    int m_listen = -1;
    int m_port = 0;
    int m_backend = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<std::thread> m_connections;
    std::vector<int> m_sockets;
    bool m_stopping = false;
};

} // namespace StandIn
