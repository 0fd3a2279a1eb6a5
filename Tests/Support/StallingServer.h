/*
 * Runs a loopback HTTP server on the GLib main loop. It answers a complete "GET /" request only
 * when a page was given; every other connection is read but left open with no reply. The
 * constructor binds, records the port and starts a GSocketService. Each incoming connection
 * becomes a Client that holds its own reference and a cancellable, and is read asynchronously
 * until the header terminator arrives; answer then decides whether to reply. Clients stay in
 * clients_ until the destructor cancels their reads and closes them all.
 */
#pragma once
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tarnwick::test {

// An HTTP server on 127.0.0.1 (at `atPort`, or any free port) that answers "/" with `page` (when
// given) and keeps every other request, and every request while `page` is empty, waiting for good.
class StallingServer {
public:
    explicit StallingServer(std::string page = {}, guint16 atPort = 0) : page_(std::move(page)) {
        service_ = g_socket_service_new();
        GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
        GSocketAddress* address = g_inet_socket_address_new(loopback, atPort);
        GSocketAddress* bound = nullptr;
        EXPECT_TRUE(g_socket_listener_add_address(G_SOCKET_LISTENER(service_), address, G_SOCKET_TYPE_STREAM,
                                                  G_SOCKET_PROTOCOL_TCP, nullptr, &bound, nullptr));
        // With atPort 0 the system picks a free port, and the bound address gives the real one
        // that url() uses.
        port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
        g_object_unref(bound);
        g_object_unref(address);
        g_object_unref(loopback);
        // Returning TRUE marks the connection as handled. accept takes its own reference, so the
        // connection stays open after this handler returns.
        g_signal_connect(service_, "incoming", G_CALLBACK(+[](GSocketService*, GSocketConnection* connection, GObject*, gpointer self) {
            static_cast<StallingServer*>(self)->accept(connection);
            return TRUE;
        }), this);
        g_socket_service_start(service_);
    }
    ~StallingServer() {
        g_socket_service_stop(service_);
        g_socket_listener_close(G_SOCKET_LISTENER(service_));
        for (auto& client : clients_) {
            // Cancelling first stops any pending read before its connection and cancellable are
            // released.
            g_cancellable_cancel(client->cancel);
            g_io_stream_close(G_IO_STREAM(client->connection), nullptr, nullptr);
            g_object_unref(client->connection);
            g_object_unref(client->cancel);
        }
        g_object_unref(service_);
    }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }

    guint16 port = 0;

private:
    struct Client {
        StallingServer* server;
        GSocketConnection* connection;
        GCancellable* cancel;
        std::string request;
        char buffer[4096];
    };

    void accept(GSocketConnection* connection) {
        // The read is started before the client is stored. Its callback only runs on a later
        // main-loop turn, and the heap Client does not move when the unique_ptr moves into
        // clients_, so the pointer passed to it stays valid.
        auto client = std::make_unique<Client>(Client{this, G_SOCKET_CONNECTION(g_object_ref(connection)), g_cancellable_new(), {}, {}});
        read(client.get());
        clients_.push_back(std::move(client));
    }

    static void read(Client* client) {
        g_input_stream_read_async(g_io_stream_get_input_stream(G_IO_STREAM(client->connection)), client->buffer,
                                  sizeof client->buffer, G_PRIORITY_DEFAULT, client->cancel,
                                  +[](GObject* stream, GAsyncResult* result, gpointer data) {
                                      gssize got = g_input_stream_read_finish(G_INPUT_STREAM(stream), result, nullptr);
                                      // Zero means the peer closed, and a negative value means an
                                      // error or the destructor's cancel. Either way reading
                                      // stops, and the Client stays in clients_.
                                      if (got <= 0) return; // closed or cancelled
                                      auto* client = static_cast<Client*>(data);
                                      client->request.append(client->buffer, static_cast<size_t>(got));
                                      // Headers split over reads are appended and read again until
                                      // the blank line shows. For example, "GET /
                                      // HTTP/1.1\r\nHost: a\r\n" followed by "\r\n" is answered
                                      // after the second read.
                                      if (client->request.find("\r\n\r\n") == std::string::npos) return read(client);
                                      client->server->answer(client);
                                  },
                                  client);
    }

    void answer(Client* client) {
        // The space after the slash rejects other paths: "GET /x HTTP/1.1" is never answered, and
        // neither is any request while page_ is empty, so such clients wait until they give up.
        if (page_.empty() || !client->request.starts_with("GET / ")) return; // never answered
        std::string response = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                               std::to_string(page_.size()) + "\r\nConnection: close\r\n\r\n" + page_;
        // The whole response is written synchronously on the main thread, with errors ignored. The
        // connection is left open here and closes only in the destructor.
        g_output_stream_write_all(g_io_stream_get_output_stream(G_IO_STREAM(client->connection)), response.data(),
                                  response.size(), nullptr, nullptr, nullptr);
    }

    std::string page_;
    GSocketService* service_ = nullptr;
    std::vector<std::unique_ptr<Client>> clients_;
};

} // namespace tarnwick::test
