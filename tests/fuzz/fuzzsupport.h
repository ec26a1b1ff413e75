#pragma once
// What the fuzz targets share: the parts of one input, the end of the program turned into an exception,
// an offscreen application for code that needs one, and a loopback server whose replies come from the
// input.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace Fuzz {

// The input as text.
inline std::string_view text(const std::uint8_t *data, std::size_t size)
{
    return {reinterpret_cast<const char *>(data), size};
}

// The separator of the parts of an input that feeds several replies or files at once.
inline constexpr std::string_view kPartSeparator = "\n@@\n";

// The input cut at each separator into exactly count parts; the last part takes the rest, missing
// parts are empty.
std::vector<std::string> parts(std::string_view input, std::size_t count);

// Reports a broken property of the code under test and aborts, so the fuzzer keeps the input.
[[noreturn]] void fail(std::string_view what, std::string_view detail = {});

// Thrown where the program would end (a banned account, a login without session key).
struct ProgramEnded
{
    int code = 0;
};

// Once per process: end_program throws ProgramEnded, message boxes are recorded instead of shown, and
// the program folder and servers file point into a fresh temporary folder.
void prepare_program();
// The temporary program folder of prepare_program.
const std::string &program_folder();

// Takes every cookie out of the process-wide cookie store.
void empty_cookie_store();

// An application on the offscreen platform, for code that reads or writes widgets or waits with
// events handled. Once per process.
void ensure_application();

// An HTTP server on 127.0.0.1 (ephemeral port) that answers each request with the bytes the responder
// gives for its request line (or, with wholeRequest, for all it received) and then closes the
// connection. One request at a time.
class ReplyServer
{
public:
    using Responder = std::function<std::string(const std::string &requestLine)>;

    explicit ReplyServer(Responder responder, bool wholeRequest = false);
    ~ReplyServer();
    ReplyServer(const ReplyServer &) = delete;
    ReplyServer &operator=(const ReplyServer &) = delete;

    int port() const { return m_port; }
    std::string base() const; // "http://127.0.0.1:port"

    // Writes a servers file that sends every host of the program to this server, and reads it.
    void serveEveryHost() const;

    // A whole 200 response with Content-Length around a body.
    static std::string response(std::string_view body);
    // A whole 200 response that sets one cookie from fuzzed text, kept on its one header line.
    static std::string cookie_response(std::string cookie, std::string_view body);

private:
    void acceptLoop();
    void serve(int socket);

    Responder m_responder;
    bool m_wholeRequest = false;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping {false};
    std::thread m_thread;
};

// A reply server for the targets that run the program's own requests: it serves every host of the
// program, and its picker chooses each reply from the parts of the current input. seen counts what the
// picker chose to count since the parts were set (a first reply, then good ones).
class PartServer
{
public:
    using Picker = std::function<std::string(
        const std::string &requestLine, const std::vector<std::string> &parts, std::map<std::string, int> &seen)>;

    explicit PartServer(Picker picker);
    PartServer(const PartServer &) = delete;
    PartServer &operator=(const PartServer &) = delete;

    std::string base() const { return m_server.base(); }
    void setParts(std::vector<std::string> parts);

private:
    Picker m_picker;
    std::mutex m_mutex;
    std::vector<std::string> m_parts;
    std::map<std::string, int> m_seen;
    ReplyServer m_server;
};

} // namespace Fuzz
