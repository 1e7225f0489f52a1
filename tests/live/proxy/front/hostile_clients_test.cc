// Clients that lie, hurry, dawdle and vanish.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/live/proxy/front/front_fixture.h"
#include "tests/support/header_lines.h"

namespace tests {
namespace {

using HostileClients = FrontTest;

TEST_F(HostileClients, RequestsThatAreRefusedEndTheConnection) {
  settings.maxHeaderBytes = 4096;
  Listen();
  const std::string own = front->Address(), port = own.substr(own.find(':'));
  const std::string post = "POST http://a.test/ HTTP/1.1\nHost: a.test\n";
  const std::string many(5000, 'x');
  const struct {
    std::string request;
    std::string status;
    const char* why;
  } rows[] = {
      // Two readers could find different ends.
      {post + "Content-Length: 4\nContent-Length: 5\n\nbodyx", "400", "two lengths"},
      {post + "Content-Length: 4\nContent-Length: 4\n\nbody", "400", "twice the same"},
      {post + "Content-Length: 4, 4\n\nbody", "400", "a list"},
      {post + "Content-Length: +4\n\nbody", "400", "a sign"},
      {post + "Content-Length: 0x4\n\nbody", "400", "not decimal"},
      {post + "Content-Length: 99999999999999999999\n\nbody", "400", "does not fit"},
      {post + "Content-Length: 9223372036854775808\n\nbody", "400", "does not fit when signed"},
      {post + "Content-Length: 4\nTransfer-Encoding: chunked\n\n0\n\n", "400", "a length beside chunks"},
      {post + "Transfer-Encoding: chunked\nContent-Length: 4\n\n0\n\n", "400", "the other way round"},
      {post + "Transfer-Encoding: chunked\nTransfer-Encoding: chunked\n\n0\n\n", "400", "chunked twice"},
      {post + "Transfer-Encoding: gzip, chunked\n\n0\n\n", "501", "an encoding besides"},
      {post + "Transfer-Encoding: xchunked\n\n0\n\n", "501", "almost"},
      {post + "Transfer-Encoding: identity\nContent-Length: 4\n\nbody", "400", "a length beside an encoding"},
      {post + "Transfer-Encoding : chunked\n\n0\n\n", "400", "a blank before the colon"},
      {post + "Transfer-Encoding:\vchunked\n\n0\n\n", "400", "a control character"},
      {"POST http://a.test/ HTTP/1.0\nTransfer-Encoding: chunked\n\n0\n\n", "400",
       "HTTP/1.0 knows no chunks"},
      {post + "Transfer-Encoding: chunked\n\nxyz\n", "400", "no size of a chunk"},
      {post + "Transfer-Encoding: chunked\n\n4\nbodyX\n0\n\n", "400", "a chunk that is too long"},
      {post + "Transfer-Encoding: chunked\n\n-1\nbody\n0\n\n", "400", "a negative chunk"},
      {post + "Transfer-Encoding: chunked\n\n11111111111111111\nbody\n", "400", "does not fit"},
      {post + "Transfer-Encoding: chunked\n\n4;" + many + many + many + "\nbody\n", "400",
       "an extension without end"},
      {post + "Transfer-Encoding: chunked\n\n0\nContent-Length: 4\n\n", "400", "a length in the trailer"},
      {"GET http://a.test/ HTTP/1.1\nHost: a.test\nHost: b.test\n\n", "400", "two Hosts"},
      {"GET http://a.test/ HTTP/1.1\n\n", "400", "no Host"},
      // Not for a proxy.
      {"GET / HTTP/1.1\nHost: a.test\n\n", "400 Bad Request", "for a web server"},
      {"OPTIONS * HTTP/1.1\nHost: a.test\n\n", "400", "for a web server"},
      {"GET https://a.test/ HTTP/1.1\nHost: a.test\n\n", "400", "not in the clear"},
      {"GET ftp://a.test/ HTTP/1.1\nHost: a.test\n\n", "400", "another scheme"},
      {"GET http://user:word@a.test/ HTTP/1.1\nHost: a.test\n\n", "400", "credentials in a URL"},
      {"GET http:///x HTTP/1.1\nHost: a.test\n\n", "400", "no host"},
      {"GET http://a.test:99999/ HTTP/1.1\nHost: a.test\n\n", "400", "no port"},
      {"GET http://a.test:0/ HTTP/1.1\nHost: a.test\n\n", "400", "no port"},
      {"GET http://a%2etest/ HTTP/1.1\nHost: a.test\n\n", "400", "no host"},
      {"GET http://[::1/ HTTP/1.1\nHost: a.test\n\n", "400", "no host"},
      {"GET http://a.test/#part HTTP/1.1\nHost: a.test\n\n", "400", "a fragment"},
      // Back to the proxy.
      {"GET http://127.0.0.1" + port + "/ HTTP/1.1\nHost: x\n\n", "508", "itself"},
      {"GET http://LOCALHOST" + port + "/ HTTP/1.1\nHost: x\n\n", "508", "itself by name"},
      {"GET http://0.0.0.0" + port + "/ HTTP/1.1\nHost: x\n\n", "508", "any address is this machine"},
      {"GET http://[::ffff:127.0.0.1]" + port + "/ HTTP/1.1\nHost: x\n\n", "508", "itself in disguise"},
      // No requests, or too much of one.
      {"GET http://a.test/ HTTP/2.0\nHost: a.test\n\n", "505", "another version"},
      {"PRI * HTTP/2.0\n\nSM\n\n", "505", "HTTP/2"},
      {std::string("\x16\x03\x01\x02\x00\x01\x00", 7), "400", "TLS"},
      {"GET http://a.test/ HTTP/1.1\nHost: a.test\nX: " + many + "\n\n", "431", "a long header"},
      {"GET http://a.test/" + many + " HTTP/1.1\nHost: a.test\n\n", "431", "a long URL"},
      {many, "431", "no end of a line"},
      {"GET http://a.test/ HTTP/1.1\nNo colon\n\n", "400", "no header"},
  };
  for (const auto& row : rows) {
    handler.asked.clear();
    const std::string received =
        Exchange(HeaderText(row.request) + HeaderText("GET http://smuggled.test/ HTTP/1.0\n\n"));
    EXPECT_EQ(received.find("HTTP/1.1 " + row.status), 0U) << row.why << ": " << received;
    EXPECT_NE(received.find("\r\nConnection: close\r\n"), std::string::npos) << row.why;
    EXPECT_FALSE(received.ends_with(")")) << row.why << ": the answer must arrive";
    EXPECT_EQ(received.find("\nHTTP/1.1 "), std::string::npos)
        << row.why << ": one answer, and nothing after it";
    for (const std::string& asked : handler.asked) {
      EXPECT_EQ(asked.find("smuggled"), std::string::npos) << row.why;
      EXPECT_NE(asked.find("(broken)"), std::string::npos)
          << row.why << ": nothing complete may reach a server";
    }
  }
  EXPECT_NE(Exchange(HeaderText(rows[24].request)).find("not a web server"), std::string::npos)
      << "and it says why";
  EXPECT_EQ(handler.Open(), 0U);
}

TEST_F(HostileClients, PipelinedRequestsAreAnsweredInOrder) {
  const std::string first = "http://a.test/1";
  handler.replies[first] = {.body = {"first"}, .waits = true};
  Client([this](RawClient& client) {
    client.Send(
        HeaderText("GET http://a.test/1 HTTP/1.1\nHost: x\n\n"
                   "POST http://a.test/2 HTTP/1.1\nHost: x\nContent-Length: 4\n\nbody"
                   "GET http://a.test/3 HTTP/1.1\nHost: x\nConnection: close\n\n"
                   "GET http://a.test/4 HTTP/1.1\nHost: x\n\n"));
    ASSERT_TRUE(Becomes([this] { return handler.started == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    OnLoop([this] {
      EXPECT_EQ(handler.started, 1U) << "one at a time";
      handler.Answer(1);
    });
    const std::string received = client.ReadAll();
    const size_t at = received.find("first"), second = received.find("POST http://a.test/2||body");
    EXPECT_LT(at, second);
    EXPECT_LT(second, received.find("GET http://a.test/3||"));
    EXPECT_EQ(received.find("a.test/4"), std::string::npos) << "the third was the last";
  });
  EXPECT_EQ(handler.asked.size(), 3U);
}

// What is sent ahead is not read without limit.
TEST_F(HostileClients, APipelineWithoutEndWaitsInTheKernel) {
  handler.replies["http://a.test/"] = {.waits = true};
  Client([this](RawClient& client) {
    const timeval limit{.tv_usec = 300'000};
    setsockopt(client.Descriptor(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    const std::string request = HeaderText("GET http://a.test/ HTTP/1.1\nHost: x\n\n");
    std::string requests;
    while (requests.size() < 1 << 20) requests += request;
    size_t sent = 0;
    ssize_t count = 0;
    while ((count = send(client.Descriptor(), requests.data(), requests.size(), MSG_NOSIGNAL)) > 0) {
      sent += static_cast<size_t>(count);
      if (sent > 64 << 20) break;
    }
    EXPECT_LT(sent, 32U << 20) << "the sender is held up";
  });
  EXPECT_EQ(handler.started, 1U);
}

TEST_F(HostileClients, WhoVanishesCancelsTheLoad) {
  handler.replies["http://a.test/"] = {.waits = true};
  const std::string get = HeaderText("GET http://a.test/ HTTP/1.1\nHost: x\n\n");
  const std::string post = HeaderText("POST http://a.test/ HTTP/1.1\nHost: x\nContent-Length: 10\n\nhalf");
  const struct {
    std::string request;
    std::function<void(RawClient&)> leave;
    const char* why;
  } rows[] = {
      {get, [](RawClient& client) { client.Close(false); }, "closes"},
      {get, [](RawClient& client) { client.Close(true); }, "resets"},
      {get, [](RawClient& client) { client.EndSending(); }, "browsers never half-close: it is the same"},
      {post, [](RawClient& client) { client.Close(false); }, "in the middle of an upload"},
      {post, [](RawClient& client) { client.EndSending(); }, "which then will never be complete"},
  };
  size_t cancelled = 0;
  for (const auto& row : rows) {
    Client([&](RawClient& client) {
      client.Send(row.request);
      EXPECT_TRUE(Becomes([&] { return handler.started == cancelled + 1; })) << row.why;
      row.leave(client);
      EXPECT_TRUE(Becomes([&] { return handler.cancelled == cancelled + 1; })) << row.why;
      EXPECT_TRUE(Becomes([&] { return front->ConnectionCount() == 0; })) << row.why;
    });
    ++cancelled;
  }
  for (const std::string& asked : handler.asked) EXPECT_EQ(asked.find("half"), std::string::npos) << asked;
  // While the response is on its way.
  handler.nextPiece = [] { return std::string(10'000, 'x'); };
  handler.replies.clear();
  Client([&](RawClient& client) {
    client.Send(get);
    client.ReadUntil("xxx");
    client.Close(true);
    EXPECT_TRUE(Becomes([&] { return handler.cancelled == cancelled + 1; }));
  });
  EXPECT_EQ(handler.Open(), 0U);
}

TEST_F(HostileClients, WhoDawdlesIsCutOff) {
  settings.idleMs = 500;
  settings.headMs = 500;
  settings.stallMs = 500;
  const struct {
    const char* sent;
    const char* received;
    const char* why;
  } rows[] = {
      {"", "", "nothing was asked"},
      {"GET http://a.test/ HTTP/1.1\nHo", "HTTP/1.1 408 Request Timeout\r\n", "half a head"},
      {"POST http://a.test/ HTTP/1.1\nHost: x\nContent-Length: 9\n\nhalf", "HTTP/1.1 408 Request Timeout\r\n",
       "half a body"},
      {"GET http://a.test/ HTTP/1.1\nHost: x\n\n", "HTTP/1.1 200 OK\r\n", "no further request"},
  };
  for (const auto& row : rows) {
    const std::string received = Exchange(HeaderText(row.sent));
    EXPECT_EQ(received.substr(0, std::string(row.received).size()), row.received) << row.why;
    EXPECT_FALSE(received.ends_with(")")) << row.why << received;
  }
  // A slow server is not the client's fault.
  handler.replies["http://a.test/"] = {
      .head = "HTTP/1.1 200 OK\nContent-Length: 4\n", .body = {"body"}, .waits = true};
  Client([this](RawClient& client) {
    client.Send(HeaderText("GET http://a.test/ HTTP/1.1\nHost: x\n\n"));
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    OnLoop([this] { handler.Answer(handler.started); });
    EXPECT_TRUE(client.ReadUntil("body").ends_with("body"));
  });
}

TEST_F(HostileClients, MoreConnectionsThanAllowedWait) {
  settings.maxConnections = 2;
  Client([this](RawClient& first) {
    RawClient second(front->Port()), third(front->Port());
    third.Send(HeaderText("GET http://a.test/3 HTTP/1.0\n\n"));
    EXPECT_TRUE(Becomes([this] { return front->ConnectionCount() == 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    OnLoop([this] { EXPECT_EQ(handler.started, 0U); });
    first.Close(false);
    EXPECT_NE(third.ReadAll().find("GET http://a.test/3||"), std::string::npos);
  });
}

TEST_F(HostileClients, OtherUsersOfTheMachineAreSentAway) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can be somebody else";
  for (const bool check : {true, false}) {
    settings.ownUserOnly = check;
    Listen();
    Client([&](RawClient&) {
      ASSERT_EQ(syscall(SYS_setresuid, -1, 65534, -1), 0);  // of this thread alone
      RawClient stranger(front->Port());
      stranger.Send(HeaderText("GET http://a.test/ HTTP/1.0\n\n"));
      EXPECT_EQ(stranger.ReadAll().find("HTTP/1.1 200 OK") == 0, !check);
    });
    EXPECT_EQ(handler.started, check ? 0U : 1U);
  }
  EXPECT_EQ(messages, std::vector<std::string>{"a connection of the user with the id 65534 was refused"});
}

TEST_F(HostileClients, ThePasswordIsAskedFor) {
  settings.password = "open sesame";
  const struct {
    const char* header;
    const char* status;
  } rows[] = {
      {"", "407"},
      {"Proxy-Authorization: Basic YW55Ym9keTpvcGVuIHNlc2FtZQ==\n", "200"},  // anybody:open sesame
      {"Proxy-Authorization: basic  Om9wZW4gc2VzYW1l\n", "200"},             // :open sesame
      {"Proxy-Authorization: Basic YW55Ym9keTpvcGVu\n", "407"},              // anybody:open
      {"Proxy-Authorization: Basic b3BlbiBzZXNhbWU=\n", "407"},              // no colon
      {"Proxy-Authorization: Basic !!!\n", "407"},
      {"Proxy-Authorization: Basic \n", "407"},
      {"Proxy-Authorization: Bearer YW55Ym9keTpvcGVuIHNlc2FtZQ==\n", "407"},
      {"Authorization: Basic YW55Ym9keTpvcGVuIHNlc2FtZQ==\n", "407"},
  };
  for (const auto& row : rows) {
    const std::string received =
        Exchange(HeaderText("GET http://a.test/ HTTP/1.0\n" + std::string(row.header) + "\n"));
    EXPECT_EQ(received.substr(9, 3), row.status) << row.header;
    EXPECT_EQ(received.find("Proxy-Authenticate: Basic") != std::string::npos,
              received.substr(9, 3) == "407");
  }
  EXPECT_EQ(Exchange(HeaderText("CONNECT a.test:443 HTTP/1.1\nHost: a.test\n\n")).substr(9, 3), "407");
  EXPECT_EQ(handler.started, 2U);
}

}  // namespace
}  // namespace tests
