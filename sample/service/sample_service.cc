#include "sample/service/sample_service.h"

#include <sys/socket.h>

#include <chrono>
#include <utility>

namespace morvanel::sample {
namespace {

using httplib::Request;
using httplib::Response;
using HandlerResponse = httplib::Server::HandlerResponse;

constexpr std::string_view kHost = "127.0.0.1";
constexpr std::string_view kTextType = "text/plain; charset=utf-8";

std::string_view reason(int status) {
    switch (status) {
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 414:
            return "URI Too Long";
        default:
            return "Error";
    }
}

void answer_error(Response& response, int status) {
    response.status = status;
    response.set_content(std::to_string(status) + " " + std::string(reason(status)) + "\n",
                         std::string(kTextType));
}

}  // namespace

SampleService::SampleService(HeadLimits limits) : server_(limits) {
    // The library's default also sets SO_REUSEPORT, which would let a second service take the
    // same port and share its connections; a restart only needs SO_REUSEADDR.
    server_.set_socket_options([](socket_t socket) {
        const int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // Every request is answered here, before the library's routing: its routes match paths with
    // std::regex, which is neither needed nor cheap on long paths.
    server_.set_pre_routing_handler(
        [this](const Request& request, Response& response) { return answer(request, response); });
    // The answers the library makes itself (400, 414) get a body that says what they are.
    server_.set_error_handler([](const Request& /*request*/, Response& response) {
        if (response.body.empty()) answer_error(response, response.status);
    });
    server_.set_exception_handler(
        [](const Request& /*request*/, Response& response, const std::exception_ptr& /*error*/) {
            answer_error(response, 500);
        });
}

SampleService::~SampleService() {
    stop();
}

std::optional<std::string> SampleService::listen(int port) {
    const std::string host(kHost);
    if (port == 0) {
        port = server_.bind_to_any_port(host);
        if (port < 0) return std::nullopt;
    } else if (!server_.bind_to_port(host, port)) {
        return std::nullopt;
    }
    if (!server_.widen_backlog()) return std::nullopt;
    std::string origin = "http://" + host + ":" + std::to_string(port);
    site_ = std::make_unique<SampleSite>(origin);
    return origin;
}

void SampleService::start(std::function<void()> on_failure) {
    thread_ = std::thread([this, on_failure = std::move(on_failure)] {
        const bool ended_well = server_.listen_after_bind();
        finished_ = true;
        if (!stopping_ && !ended_well) {
            failed_ = true;
            if (on_failure) on_failure();
        }
    });
    // The library ignores a stop that comes before it runs, so stop() must not come earlier.
    while (!server_.is_running() && !finished_)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void SampleService::stop() {
    stopping_ = true;
    server_.stop();
    if (thread_.joinable()) thread_.join();
    server_.shut_down();
}

HandlerResponse SampleService::answer(const Request& request, Response& response) const {
    if (request.method != "GET" && request.method != "HEAD") {
        answer_error(response, 405);
        response.set_header("Allow", "GET, HEAD");
        return HandlerResponse::Handled;
    }
    const Resource* resource = request.path == kCustomWindowPath
                                   ? &site_->custom_window(request.get_param_value("uin"))
                                   : site_->find(request.path);
    if (resource == nullptr) {
        answer_error(response, 404);
        return HandlerResponse::Handled;
    }
    response.status = 200;
    response.set_content(resource->body, resource->content_type);
    return HandlerResponse::Handled;
}

}  // namespace morvanel::sample
