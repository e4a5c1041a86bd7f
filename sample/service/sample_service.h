// The sample service's HTTP side, on cpp-httplib behind a head gate (gated_server.h): the
// custom-window request, the modules and the ordinary page for GET and HEAD, always whole (a
// Range header is ignored), 405 for any other method, 404 for anything else. The library answers
// a request line over 8 KiB with 414 and a malformed request, or a head cut at the gate's size,
// with 400.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "sample/service/gated_server.h"
#include "sample/service/sample_site.h"

namespace morvanel::sample {

class SampleService {
public:
    // `limits` are those of each connection's request head and of the connections open at once.
    explicit SampleService(HeadLimits limits = {});
    ~SampleService();
    SampleService(const SampleService&) = delete;
    SampleService& operator=(const SampleService&) = delete;

    // Listens on 127.0.0.1 at `port`, or at a free port for 0, and prepares the site for that
    // origin. Gives the origin ("http://127.0.0.1:40123"), or nothing when the port cannot be
    // had. Connections wait from here until start().
    std::optional<std::string> listen(int port);

    // Answers requests on a thread of its own until stop(); returns once it answers. Should
    // answering end before stop() (the listening socket failing), `on_failure` runs on that
    // thread.
    void start(std::function<void()> on_failure);

    // Stops answering, closes the connections whose heads have not arrived, lets the requests
    // under way finish, and joins the threads. Idempotent.
    void stop();

    // Whether answering ended without stop() being asked for.
    bool failed() const { return failed_; }

private:
    httplib::Server::HandlerResponse answer(const httplib::Request& request,
                                            httplib::Response& response) const;

    GatedServer server_;
    std::unique_ptr<SampleSite> site_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> failed_{false};
};

}  // namespace morvanel::sample
