// The transport against the local profile service: the request's bytes, the reply rules and the
// failures of the transfer.
#include "platform/rest_client_container.h"
#include "tests/updater/engine/service_fixture.h"
#include "updater/engine/http_rpc.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using morvanta::Error;
using morvanta::ErrorCode;
using morvanta::network::HttpRpc;
using morvanta::network::judge_reply;
using morvanta::tools::ProfileService;
using nlohmann::json;
using Transport = morvanta::test::ServiceTest;

// Calls the JSON-RPC transport directly and checks the body it sends, the verdict on a reply and
// the error of a failed transfer, mostly against a local service whose answers are replaced
// through set_fault. HttpRpc::call gives either the parsed reply or an error, and judge_reply
// turns that into the bare result or the final error. The address rules are checked without
// sending anything. Calls that are meant to pass the certificate check need ca_file().
TEST_F(Transport, TheRequestIsCompactSortedAndKeepsNonAsciiText) {
    const std::string url = service().rpc_url();
    // The parameters go in as b, a and come out as a, b, because the JSON library keeps object
    // keys sorted. The id is passed as a number and sent as a string.
    ASSERT_TRUE(HttpRpc::call(url, "get-thing", {{"b", 1}, {"a", 2}}, 0, 10, ca_file()));
    ASSERT_TRUE(HttpRpc::call(url, "get-thing", {{"name", "Zoë"}}, 1, 10, ca_file()));
    EXPECT_EQ(service().received_bodies(),
              (std::vector<std::string>{
                  R"({"id":"0","jsonrpc":"2.0","method":"get-thing","params":{"a":2,"b":1}})",
                  "{\"id\":\"1\",\"jsonrpc\":\"2.0\",\"method\":\"get-thing\",\"params\":{"
                  "\"name\":\"Zo\xc3\xab\"}}"}));
    // Text that is not UTF-8 cannot be sent.
    EXPECT_THROW(HttpRpc::request_body("m", {{"name", "\xff"}}, 0), json::exception);
}

TEST_F(Transport, RepliesAreJudgedInTheirOrder) {
    // Its code and text are used when the reply parses but holds neither a result nor an error.
    const Error fallback(ErrorCode::failed, "Getting profile list error...");
    // An empty message in a failing row means that the text comes from a library and is only
    // required not to be empty. The rows fix the precedence: a result counts even when it is false
    // or null and even beside an error, an error without a code gets 500, and a code of 612.7
    // becomes 612. The HTTP status does not decide, so a 500 page with a JSON error yields that
    // error's 602.
    const struct {
        const char* what;
        int status;
        std::string body;
        bool ok;
        json result;
        int code;
        std::string message;
    } rows[] = {
        {"false is a result", 200, R"({"result":false})", true, false, 0, ""},
        {"null is a result", 200, R"({"result":null})", true, nullptr, 0, ""},
        {"result wins over error", 200, R"({"result":[1],"error":{"code":1,"message":"x"}})", true,
         json::array({1}), 0, ""},
        {"error without code", 200, R"({"error":{"message":"No such list"}})", false, nullptr, 500,
         "No such list"},
        {"error with code", 200, R"({"error":{"code":600,"message":"Refused"}})", false, nullptr,
         600, "Refused"},
        {"a fractional code is truncated", 200, R"({"error":{"code":612.7,"message":"m"}})", false,
         nullptr, 612, "m"},
        {"neither member", 200, R"({"jsonrpc":"2.0","id":"0"})", false, nullptr, 400,
         "Getting profile list error..."},
        {"not an object", 200, R"([1,2])", false, nullptr, 400, "Getting profile list error..."},
        {"an HTTP 500 with an error", 500, R"({"error":{"code":602,"message":"Gone"}})", false,
         nullptr, 602, "Gone"},
        {"an error that is not an object", 200, R"({"error":"bad"})", false, nullptr, 400, ""},
        {"a message that is no text", 200, R"({"error":{"code":1,"message":3}})", false, nullptr,
         400, ""},
        {"an HTML 502 page", 502, "<html><body>Bad gateway</body></html>", false, nullptr, 400, ""},
        {"an empty body", 200, "", false, nullptr, 400, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ProfileService::Fault fault;
        fault.kind = ProfileService::Fault::Kind::reply;
        fault.status = row.status;
        fault.body = row.body;
        // Replaces the fault of the row before.
        service().set_fault("/v1/api", fault);
        const auto reply = judge_reply(HttpRpc::call(service().rpc_url(), "get-film-profile-list",
                                                     json::object(), 0, 10, ca_file()),
                                       fallback);
        ASSERT_EQ(reply.has_value(), row.ok);
        if (row.ok) {
            EXPECT_EQ(*reply, row.result);
            // A reply that holds a value has no error to look at, so the checks below are skipped.
            continue;
        }
        EXPECT_EQ(reply.error().code.value(), row.code);
        if (!row.message.empty()) {
            EXPECT_EQ(reply.error().message(), row.message);
        } else {
            // The parser's or the JSON library's own words.
            EXPECT_FALSE(reply.error().message().empty());
        }
    }
    // The same kind of page without judge_reply, which shows that the parse error already comes
    // from the transport.
    service().set_fault("/v1/api",
                        {ProfileService::Fault::Kind::reply, 502, "<html>", "text/html"});
    const auto page = HttpRpc::call(service().rpc_url(), "m", json::object(), 0, 10, ca_file());
    ASSERT_FALSE(page.has_value());
    EXPECT_NE(page.error().message().find("parse error"), std::string::npos)
        << page.error().message();
}

TEST_F(Transport, TransferFailuresGiveFourHundredWithTheLibrarysText) {
    // A port nobody listens on: bound, never listened.
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port is 0 and the system picks a free one; getsockname then reads back which
    // it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    // The port is stored in network byte order and has to be converted before it is printed.
    const std::string closed = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    // The socket stays open during the call, so that no other program can take the port and start
    // listening on it.
    const auto unreachable = HttpRpc::call(closed + "/v1/api", "m", {}, 0, 10, ca_file());
    ::close(socket);
    ASSERT_FALSE(unreachable.has_value());
    EXPECT_EQ(unreachable.error().code, ErrorCode::failed);
    EXPECT_EQ(unreachable.error().message(), "Couldn't connect to server");

    // The service's own authority not trusted: the certificate does not verify.
    const auto untrusted = HttpRpc::call(service().rpc_url(), "m", {}, 0, 10);
    ASSERT_FALSE(untrusted.has_value());
    EXPECT_EQ(untrusted.error().code, ErrorCode::failed);
    // The handshake fails before the request is sent, so the service has seen no body.
    EXPECT_TRUE(service().received_bodies().empty());

    // A plain http address of a host other than loopback is turned down, and the message repeats
    // the address in full.
    const auto plain = HttpRpc::call("http://profiles.example.com/v1/api", "m", {}, 0, 10);
    ASSERT_FALSE(plain.has_value());
    EXPECT_EQ(plain.error().message(),
              "Refused service address: http://profiles.example.com/v1/api");
}

TEST_F(Transport, AnEscapingExceptionRejectsWithFourHundred) {
    // The exception leaves the task before the promise has a result. The future is then rejected
    // with the code `failed` and the exception's own text, so the caller sees the same kind of
    // error as after a failed transfer.
    const QFuture<int> future = HttpRpc::execute<int>(
        [](QPromise<int>&) { throw std::runtime_error("type must be string, but is null"); });
    const Error error = rejection(future);
    EXPECT_EQ(error.code, ErrorCode::failed);
    EXPECT_EQ(error.message(), "type must be string, but is null");
}

} // namespace

namespace {

// Judged as the transfer library parses the address, so a spelling that hides another host
// behind the loopback one never gets plain http. The service, the account service and the
// bundle share the one judgement.
TEST(Addresses, PlainHttpGoesOnlyToTheLoopbackHostItself) {
    const struct {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://profiles.example.com/v1/api", true},
        {"HTTPS://Profiles.Example.COM/v1/api", true},
        {"https://user@profiles.example.com/", true},
        {"http://127.0.0.1:8443/v1/api", true},
        {"HTTP://127.0.0.1/v1/api", true},
        {"http://LocalHost:9/x", true},
        {"http://[::1]:9/x", true},
        {"http://127.0.0.1:x@192.0.2.2:8443/v1/api", false},
        {"http://127.0.0.1@192.0.2.2/", false},
        {"http://user@127.0.0.1/", false},
        {"http://:pw@127.0.0.1/", false},
        {"http://127.0.0.1%40192.0.2.2/", false},
        {"http://192.0.2.2/#@127.0.0.1", false},
        {"http://192.0.2.2/?@127.0.0.1", false},
        {"http://127.0.0.1.example.com/", false},
        {"http://127.0.0.1./", false},
        {"http://localhost./", false},
        {"http://localhost.example.com/", false},
        {"http://[::1].example.com/", false},
        {"http://[::2]/", false},
        {"http://192.0.2.2:127/", false},
        {"http://profiles.example.com/", false},
        {"ftp://127.0.0.1/", false},
        {"gopher://127.0.0.1/", false},
        {"//127.0.0.1/", false},
        {"127.0.0.1/v1/api", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HttpRpc::address_allowed(c.url), c.allowed) << c.url;
        // Both implementations run through the same table, so a change to only one of them shows
        // up here.
        EXPECT_EQ(morvanta::platform::RestClientContainer::address_allowed(c.url), c.allowed)
            << c.url;
    }
}

// A reply past the limit is refused with a text that names it; one within it still parses.
TEST_F(Transport, AReplyAboveTheLimitIsRefusedAndSaysSo) {
    ProfileService::Fault big;
    big.kind = ProfileService::Fault::Kind::reply;
    // The body is 36 bytes of opening, 4096 letters and 2 closing characters, 4134 in all, well
    // above the first limit of 1024.
    big.body = R"({"jsonrpc":"2.0","id":"0","result":")" + std::string(4096, 'a') + "\"}";
    service().set_fault("/v1/api", big);
    const auto refused =
        HttpRpc::call(service().rpc_url(), "get-thing", {}, 0, 10, ca_file(), nullptr, 1024);
    // The limit equals the body's exact size, which shows that it is inclusive.
    const auto taken = HttpRpc::call(service().rpc_url(), "get-thing", {}, 0, 10, ca_file(),
                                     nullptr, big.body.size());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "The reply is larger than the 1024 bytes allowed");
    ASSERT_TRUE(taken) << taken.error().message();
    EXPECT_EQ((*taken)["result"].get<std::string>().size(), 4096u);
}

} // namespace
