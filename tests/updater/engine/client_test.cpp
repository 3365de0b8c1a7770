// The profile service client against the local profile service: sign-in, the token in the
// preferences, the signed requests and the lists with their download addresses.
#include "tests/core/states/log_lines.h"
#include "tests/updater/engine/service_fixture.h"
#include "updater/engine/signing.h"

#include <curl/curl.h>
#include <sys/stat.h>

namespace {

using morvanta::Error;
using morvanta::ErrorCode;
using morvanta::network::Client;
using morvanta::network::HttpRpc;
using morvanta::network::signed_text;
using morvanta::network::Signer;
using morvanta::tools::ProfileService;
using nlohmann::json;
using ClientTest = morvanta::test::ServiceTest;

json params_of(const std::string& body) {
    return json::parse(body)["params"];
}

// A GET of a download address, trusting only the service's authority.
struct Download {
    long status = 0;
    CURLcode result = CURLE_OK;
    std::string body;
};

Download download(const std::string& url, const std::string& ca_file) {
    Download got;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION,
        +[](char* data, std::size_t size, std::size_t count, void* target) {
            static_cast<std::string*>(target)->append(data, size * count);
            return size * count;
        });
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &got.body);
    got.result = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &got.status);
    curl_easy_cleanup(curl);
    return got;
}

TEST_F(ClientTest, EachMethodSendsItsExactRequest) {
    const Signer signer(morvanta::test::kKeyText);
    const std::string cuid = signer.cuid();
    auto c = client();
    value(c->login(true));
    value(c->set_user_info());
    value(c->get_camera_references());
    value(c->get_film_profile_list());
    const std::string token = c->token();
    const std::string name = c->user().user_name();
    const std::string full = c->user().user_display_name();

    const auto request = [&](int id, const std::string& method, json params,
                             const std::string& signing_token) {
        const std::string signature = signer.sign(signed_text(method, params, signing_token));
        params["cuid"] = cuid;
        params["signature"] = signature;
        return HttpRpc::request_body(method, params, static_cast<std::uint32_t>(id));
    };
    const std::vector<std::string> bodies = service().received_bodies();
    ASSERT_EQ(bodies.size(), 4u);
    EXPECT_EQ(bodies[0], R"({"id":"0","jsonrpc":"2.0","method":"get-auth-token","params":{)"
                         R"("api-access-token":")" +
                             cuid + R"(","cuid":")" + cuid + R"(","digest":")" + signer.digest() +
                             R"(","signature":")" +
                             signer.sign("get-auth-token\n{\"api-access-token\":\"" + cuid +
                                         "\",\"digest\":\"" + signer.digest() + "\"}") +
                             R"("}})");
    EXPECT_EQ(bodies[1], request(1, "set-user-info",
                                 {{"client-name", "StockUpdater"},
                                  {"client-version", "1110"},
                                  {"full-name", full},
                                  {"name", name}},
                                 token));
    EXPECT_EQ(bodies[2], request(2, "get-camera-references", json::object(), token));
    EXPECT_EQ(bodies[3], R"({"id":"3","jsonrpc":"2.0","method":"get-film-profile-list",)"
                         R"("params":{"all":true,"cuid":")" +
                             cuid + R"(","signature":")" +
                             signer.sign("get-film-profile-list\n{\"all\":true}\n" + token) +
                             R"("}})");
    // The service took the user information as sent.
    EXPECT_EQ(service().user_info(), json({{"client-name", "StockUpdater"},
                                           {"client-version", "1110"},
                                           {"full-name", full},
                                           {"name", name}}));
}

TEST_F(ClientTest, LoginAsksOnlyWhatItMust) {
    // Stands for the token the service issued last, which the row before stored.
    const json held = "<held>";
    const struct {
        const char* what;
        json stored; // null: none
        bool check;
        std::vector<std::string> methods;
        bool keeps_stored;
    } rows[] = {
        {"no token, checked", nullptr, true, {"get-auth-token"}, false},
        {"no token, unchecked", nullptr, false, {"get-auth-token"}, false},
        {"an empty object", json::object(), true, {"get-auth-token"}, false},
        {"an accepted token", held, true, {"get-cuid-state"}, true},
        {"a token the service does not hold",
         "old-token",
         true,
         {"get-cuid-state", "get-auth-token"},
         false},
        {"unchecked: used as it is", "old-token", false, {}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        auto c = client();
        const json stored_before =
            row.stored == held ? *c->user().get("__ACCESS_TOKEN__") : row.stored;
        ASSERT_EQ(c->user().set(stored_before, "__ACCESS_TOKEN__").code.value(), 0);
        service().clear_received();
        EXPECT_EQ(value(c->login(row.check)), c);
        EXPECT_EQ(service().received_methods(), row.methods);
        const json stored = *c->user().get("__ACCESS_TOKEN__");
        ASSERT_TRUE(stored.is_string());
        EXPECT_EQ(stored, c->token());
        if (row.keeps_stored) {
            EXPECT_EQ(stored, stored_before);
        } else {
            EXPECT_NE(stored, stored_before);
            EXPECT_EQ(stored.get<std::string>().size(), 32u);
        }
    }
}

TEST_F(ClientTest, TheTokenIsKeptPrivateAndNeverLogged) {
    const morvanta::testing::LogLines log;
    auto c = client();
    value(c->login(true));
    value(c->get_film_profile_list());
    ASSERT_FALSE(c->token().empty());
    for (const std::string& line : log.lines()) {
        EXPECT_EQ(line.find(c->token()), std::string::npos) << line;
    }
    struct stat info {};
    ASSERT_EQ(::stat(c->user().preferences_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(ClientTest, FixedFailuresAndServiceErrors) {
    auto c = client();
    value(c->login(true));
    const struct {
        const char* what;
        std::string body;
        std::function<Error()> run;
        int code;
        const char* message;
    } rows[] = {
        {"get-auth-token without an answer", R"({"id":"0"})",
         [&] {
             c->user().set(nullptr, "__ACCESS_TOKEN__");
             return rejection(c->login(true));
         },
         602, "Access token has not been found..."},
        {"get-cuid-state without an answer", R"({"id":"0"})",
         [&] {
             c->user().set("some-token", "__ACCESS_TOKEN__");
             return rejection(c->login(true));
         },
         602, "User token has not been accepted..."},
        {"a token that is not text", R"({"result":5})",
         [&] {
             c->user().set(nullptr, "__ACCESS_TOKEN__");
             return rejection(c->login(true));
         },
         400, "get-auth-token: type must be string, but is number"},
        {"a state that is not boolean", R"({"result":"yes"})",
         [&] {
             c->user().set("some-token", "__ACCESS_TOKEN__");
             return rejection(c->login(true));
         },
         400, "get-cuid-state: type must be boolean, but is string"},
        {"set-user-info without an answer", R"({})", [&] { return rejection(c->set_user_info()); },
         400, "Sending user info error..."},
        {"a list without an answer", R"({})",
         [&] { return rejection(c->get_print_profile_list()); }, 400,
         "Getting profile list error..."},
        {"a list with an error", R"({"error":{"code":600,"message":"Token expired"}})",
         [&] { return rejection(c->get_camera_profile_list()); }, 600, "Token expired"},
        {"a list whose url is no text", R"({"result":[{"id":"a","url":3}]})",
         [&] { return rejection(c->get_camera_profile_list()); }, 400,
         "get-camera-profile-list: \"url\" must be a string, but is number"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ProfileService::Fault fault;
        fault.kind = ProfileService::Fault::Kind::reply;
        fault.body = row.body;
        service().set_fault("/v1/api", fault);
        const Error error = row.run();
        EXPECT_EQ(error.code.value(), row.code);
        EXPECT_EQ(error.message(), row.message);
    }
    // A stored token that is not text fails the login without a request.
    service().clear_faults();
    service().clear_received();
    c->user().set(json::array({1}), "__ACCESS_TOKEN__");
    EXPECT_EQ(rejection(c->login(false)).message(),
              "stored access token: type must be string, but is array");
    EXPECT_TRUE(service().received_methods().empty());
}

// The reply limit is the client's own: a small one refuses a long list, and another client made
// beside it still reads the list.
TEST_F(ClientTest, TheReplyLimitIsTheClientsOwn) {
    auto bounded = client();
    auto other = client();
    value(bounded->login(true));
    value(other->login(true));
    bounded->container().set_reply_limit(64);
    ProfileService::Fault fault;
    fault.kind = ProfileService::Fault::Kind::reply;
    fault.body = R"({"result":[],"padding":")" + std::string(200, 'a') + "\"}";
    service().set_fault("/v1/api", fault);
    EXPECT_EQ(rejection(bounded->get_print_profile_list()).message(),
              "The reply is larger than the 64 bytes allowed");
    EXPECT_TRUE(value(other->get_print_profile_list()).empty());
}

TEST_F(ClientTest, TheServiceRefusesATamperedSignature) {
    auto c = client();
    value(c->login(true));
    value(c->get_film_profile_list());
    json params = params_of(service().received_bodies().back());
    std::string signature = params["signature"];
    signature[5] = signature[5] == 'A' ? 'B' : 'A';
    params["signature"] = signature;
    const auto tampered = morvanta::network::judge_reply(
        HttpRpc::call(service().rpc_url(), "get-film-profile-list", params, 9, 10, ca_file()),
        Error(ErrorCode::failed, "fallback"));
    ASSERT_FALSE(tampered.has_value());
    EXPECT_EQ(tampered.error().code.value(), 600);
    EXPECT_EQ(tampered.error().message(), "Signature does not verify");

    // Another key that claims this client's identity is refused too.
    auto stranger = morvanta::network::Client::create(service().rpc_url(), "com.other.container",
                                                      "another key text", "StockUpdater", "", 10);
    stranger->container().set_ca_file(ca_file());
    value(stranger->login(true));
    json borrowed = params_of(service().received_bodies().back());
    borrowed["cuid"] = c->container().cuid();
    const auto claimed =
        HttpRpc::call(service().rpc_url(), "get-auth-token", borrowed, 0, 10, ca_file());
    ASSERT_TRUE(claimed.has_value());
    EXPECT_EQ((*claimed)["error"]["code"], 600);
}

TEST_F(ClientTest, ListAddressesCarryTheRequestsSignatureOnlyOnTheServicesHost) {
    m_catalogue["film"].push_back({{"id", "elsewhere"},
                                   {"author", "A"},
                                   {"caption", "C"},
                                   {"maintainer", "M"},
                                   {"revision", 1},
                                   {"datetime", 1},
                                   {"file_size", 10},
                                   {"url", "https://cdn.example.com/elsewhere.mlut"}});
    auto c = client();
    value(c->login(true));
    const auto films = value(c->get_film_profile_list());
    ASSERT_EQ(films.size(), 3u);
    const json sent = params_of(service().received_bodies().back());
    const std::string suffix =
        "?cuid=" + c->container().cuid() + "&signature=" + sent["signature"].get<std::string>();
    EXPECT_EQ(films[0].id, "film-1");
    EXPECT_EQ(films[0].url, service().base_url() + "/files/film-1.mlut" + suffix);
    EXPECT_EQ(films[0].file_size, std::string("package of film-1").size());
    EXPECT_EQ(films[2].url, "https://cdn.example.com/elsewhere.mlut");

    // The service serves the package to that address, and to nothing else.
    const Download got = download(films[0].url, ca_file());
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, "package of film-1");
    EXPECT_EQ(download(service().base_url() + "/files/film-1.mlut?cuid=" + c->container().cuid() +
                           "&signature=forged",
                       ca_file())
                  .status,
              403);
    ProfileService::Fault fault;
    service().set_fault("/files/film-2.mlut", fault);
    EXPECT_EQ(download(films[1].url, ca_file()).status, 404);
    fault.kind = ProfileService::Fault::Kind::cut_off;
    service().set_fault("/files/film-2.mlut", fault);
    const Download cut = download(films[1].url, ca_file());
    EXPECT_NE(cut.result, CURLE_OK);
}

TEST(SameOrigin, SchemeHostAndPortMustAllMatch) {
    const std::string service = "https://profiles.example.com:8443/v1/api";
    const struct {
        const char* url;
        bool same;
    } rows[] = {
        {"https://profiles.example.com:8443/files/a.mlut", true},
        {"https://PROFILES.example.com:8443/files/a.mlut?x=1", true},
        {"https://profiles.example.com/files/a.mlut", false},
        {"http://profiles.example.com:8443/files/a.mlut", false},
        {"https://cdn.example.com:8443/files/a.mlut", false},
        {"https://profiles.example.com:8443@cdn.example.com/a.mlut", false},
        {"https://profiles.example.com.cdn.example.com:8443/a.mlut", false},
        {"profiles.example.com:8443/a.mlut", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url);
        EXPECT_EQ(morvanta::network::same_origin(row.url, service), row.same);
    }
    EXPECT_TRUE(
        morvanta::network::same_origin("https://a.example.com/x", "https://a.example.com:443/y"));
}

TEST_F(ClientTest, CameraReferencesAndProfiles) {
    auto c = client();
    value(c->login(true));
    const auto references = value(c->get_camera_references());
    ASSERT_EQ(references.vendors.size(), 1u);
    EXPECT_EQ(references.vendors[0].name, "Vendor");
    EXPECT_TRUE(references.models.empty());
    ASSERT_EQ(references.formats.size(), 1u);
    EXPECT_EQ(references.formats[0].revision, 1);
    const auto cameras = value(c->get_camera_profile_list());
    ASSERT_EQ(cameras.size(), 1u);
    EXPECT_EQ(cameras[0].format_id, "f");
    EXPECT_TRUE(cameras[0].url.find("/files/cam-1.clut?cuid=") != std::string::npos);
    const auto prints = value(c->get_print_profile_list());
    ASSERT_EQ(prints.size(), 1u);
    EXPECT_EQ(prints[0].id, "print-1");
}

TEST_F(ClientTest, TheEnvironmentsAddressHoldsForTheRunOnly) {
    const std::string rpc = service().rpc_url();
    setenv("error_string", rpc.c_str(), 1);
    const morvanta::testing::LogLines log;
    auto c = client("https://profiles.invalid/v1/api");
    EXPECT_EQ(c->container().url(), rpc);
    value(c->login(true));
    EXPECT_EQ(service().received_methods(), std::vector<std::string>{"get-auth-token"});
    EXPECT_EQ(log.lines().front(), "morvanta-usercpp morvantad api url (env=error_string): " + rpc +
                                       " [source: process env]");
    setenv("error_string", "", 1);
    EXPECT_EQ(client("https://profiles.invalid/v1/api")->container().url(),
              "https://profiles.invalid/v1/api");
}

// The loopback host written as user information in front of another host: the signed requests
// would go in clear to that host, so the run's address is refused before anything is sent.
TEST_F(ClientTest, AnOverrideHidingAnotherHostBehindTheLoopbackOneIsRefused) {
    const std::string port = service().base_url().substr(service().base_url().rfind(':') + 1);
    for (const std::string& url : {"http://127.0.0.1:x@192.0.2.2:" + port + "/v1/api",
                                   "http://127.0.0.1@192.0.2.2:" + port + "/v1/api",
                                   "http://localhost:" + port + "@192.0.2.2/v1/api"}) {
        SCOPED_TRACE(url);
        setenv("error_string", url.c_str(), 1);
        const Error error = rejection(client()->login(true));
        EXPECT_EQ(error.code, ErrorCode::failed);
        EXPECT_EQ(error.message(), "Refused service address: " + url);
    }
    EXPECT_TRUE(service().received_methods().empty());
}

TEST_F(ClientTest, AFilmElementWithoutItsTimeFailsTheWholeList) {
    m_catalogue["film"][1].erase("datetime");
    auto c = client();
    value(c->login(true));
    const Error error = rejection(c->get_film_profile_list());
    EXPECT_EQ(error.code, ErrorCode::failed);
    EXPECT_NE(error.message().find("get-film-profile-list element 1"), std::string::npos)
        << error.message();
    EXPECT_NE(error.message().find("key 'datetime' not found"), std::string::npos)
        << error.message();
}

} // namespace
