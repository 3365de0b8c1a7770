// The account service's transport: the body cipher against the published vectors, the status and
// content-type rules, and whole exchanges with an HTTPS server started here.
#include "platform/rest_client.h"
#include "platform/rest_client_container.h"

#include "tests/core/states/log_lines.h"
#include "tests/support/https_test_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

namespace {

namespace fs = std::filesystem;
using morvanta::ErrorCode;
using morvanta::platform::AesBlock;
using morvanta::platform::ReplyContentType;
using morvanta::platform::RestClientContainer;
using morvanta::test::HttpsTestServer;
using morvanta::test::TestAuthority;

// Two digits make one byte, so "69c4" becomes the bytes 0x69 and 0xc4. The test i + 1 < size drops
// a lone last digit, and empty text gives an empty string. std::stoi throws on a pair that does
// not begin with a hexadecimal digit.
std::string fromHex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

// The copy does not check lengths, so the text must not give more bytes than an AesBlock holds.
// Fewer bytes are allowed: the value-initialised array keeps zeros at its end.
AesBlock block(const std::string& hex) {
    const std::string bytes = fromHex(hex);
    AesBlock result{};
    std::copy(bytes.begin(), bytes.end(), result.begin());
    return result;
}

// The cipher writes over its input, so the text is taken by value and the caller's string stays
// plain. A new context on each call starts the chain at iv again. The length must be a multiple of
// 16, so text of any other size goes through pkcs7_pad first.
std::string encipher(const AesBlock& key, const AesBlock& iv, std::string text) {
    morvanta::platform::Aes128CbcContext context;
    morvanta::platform::aes128_cbc_init(context, key, iv);
    EXPECT_TRUE(morvanta::platform::aes128_cbc_encrypt(
        context, reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
    return text;
}

TEST(Aes128Cbc, PublishedVectors) {
    // The block cipher's own example (one block, a zero vector makes CBC the plain cipher).
    EXPECT_EQ(encipher(block("000102030405060708090a0b0c0d0e0f"), AesBlock{},
                       fromHex("00112233445566778899aabbccddeeff")),
              fromHex("69c4e0d86a7b0430d8cdb78070b4c55a"));
    // CBC-AES128 over four blocks.
    const AesBlock key = block("2b7e151628aed2a6abf7158809cf4f3c");
    const AesBlock iv = block("000102030405060708090a0b0c0d0e0f");
    // Four rows of 16 bytes are four blocks, 64 bytes in all. From the second block on, the result
    // also depends on the cipher block before it, so an error in the chaining would leave the
    // first row right and spoil the later ones.
    const std::string plain = fromHex("6bc1bee22e409f96e93d7e117393172a"
                                      "ae2d8a571e03ac9c9eb76fac45af8e51"
                                      "30c81c46a35ce411e5fbc1191a0a52ef"
                                      "f69f2445df4f9b17ad2b417be66c3710");
    const std::string cipher = fromHex("7649abac8119b246cee98e9b12e9197d"
                                       "5086cb9b507219ee95db113a917678b2"
                                       "73bed6b8e3c1743b7116e69e22229516"
                                       "3ff1caa1681fac09120eca307586e1a7");
    EXPECT_EQ(encipher(key, iv, plain), cipher);
    // Block by block, the context carries the chain.
    morvanta::platform::Aes128CbcContext context;
    // Deciphering has to start from the same key and iv that the text was enciphered with, hence a
    // fresh context here.
    morvanta::platform::aes128_cbc_init(context, key, iv);
    std::string text = cipher;
    // The offsets are 0, 16, 32 and 48, each deciphered in place by its own call. The block at 16
    // comes out right only if the call before it kept the cipher block at 0 in the context, even
    // though that block had been overwritten with plain text.
    for (std::size_t at = 0; at < text.size(); at += 16) {
        ASSERT_TRUE(morvanta::platform::aes128_cbc_decrypt(
            context, reinterpret_cast<std::uint8_t*>(text.data() + at), 16));
    }
    EXPECT_EQ(text, plain);
    // One byte short of a block: the cipher adds no padding itself and reports false, so padding
    // stays the caller's job.
    std::string partial(15, 'x');
    EXPECT_FALSE(morvanta::platform::aes128_cbc_encrypt(
        context, reinterpret_cast<std::uint8_t*>(partial.data()), partial.size()));
}

TEST(Aes128Cbc, Pkcs7Padding) {
    // Text that already fills its blocks gets a whole extra one, 16 + 16 = 32. Without it,
    // unpadding could not tell a last byte of text from a padding count.
    EXPECT_EQ(morvanta::platform::pkcs7_pad(std::string(16, 'a')).size(), 32u);
    // Three bytes lack 13 to make 16, and 13 is 0x0d, so that value is written 13 times.
    EXPECT_EQ(morvanta::platform::pkcs7_pad("abc"), "abc" + std::string(13, '\x0d'));
    EXPECT_EQ(morvanta::platform::pkcs7_unpad("abc" + std::string(13, '\x0d')), "abc");
    // The last byte is the padding count and must lie between 1 and 16. Here it is 0 and then 17,
    // and both give an empty string instead of a cut at a wrong place.
    EXPECT_EQ(morvanta::platform::pkcs7_unpad(std::string(15, 'a') + '\0'), "");
    EXPECT_EQ(morvanta::platform::pkcs7_unpad(std::string(15, 'a') + '\x11'), "");
}

TEST(RestTransport, StatusContentTypeAndAddressRules) {
    // Only 403 maps to authorization_failed, which sign-in relies on to drop the stored token; 401
    // is an ordinary transfer failure. 404 has a message of its own, and 101 and 600 fall outside
    // the handled statuses on either side and share the fallback text.
    const struct {
        long status;
        ErrorCode code;
        const char* message;
    } statuses[] = {
        {401, ErrorCode::transfer_failed, "Unauthorized request"},
        {403, ErrorCode::authorization_failed, "Authorization failed"},
        {404, ErrorCode::transfer_failed, "Server-side misconfiguration. Please try again later."},
        {302, ErrorCode::transfer_failed, "Redirection error"},
        {503, ErrorCode::transfer_failed, "Server-side error. Please try again later."},
        {101, ErrorCode::transfer_failed, "Unknown http error"},
        {600, ErrorCode::transfer_failed, "Unknown http error"},
    };
    for (const auto& s : statuses) {
        const morvanta::Error error = RestClientContainer::map_http_status(s.status);
        EXPECT_EQ(error.code, s.code) << s.status;
        EXPECT_EQ(error.message(), s.message) << s.status;
    }

    // The second row shows that the header's name and value are matched without regard to case and
    // that a parameter such as "; charset=utf-8" is ignored. A missing header counts as other, the
    // same as a type that is not handled.
    const struct {
        const char* headers;
        ReplyContentType kind;
    } types[] = {
        {"HTTP/1.0 200 OK\r\nContent-Type: application/x-morvanta-1\r\n",
         ReplyContentType::enciphered},
        {"HTTP/1.0 200 OK\r\nCONTENT-TYPE: APPLICATION/JSON; charset=utf-8\r\n",
         ReplyContentType::json},
        {"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n", ReplyContentType::other},
        {"HTTP/1.0 200 OK\r\n", ReplyContentType::other},
    };
    for (const auto& t : types) {
        EXPECT_EQ(RestClientContainer::reply_content_type(t.headers), t.kind) << t.headers;
    }

    // Plain http passes only for the loopback hosts, with or without a port or path, while https
    // passes for a remote host too. The host must match as a whole: a remote name that merely
    // begins with "localhost" or the loopback number is refused. The scheme's case does not
    // matter, and a loopback host does not make ftp acceptable.
    const struct {
        const char* url;
        bool allowed;
    } addresses[] = {
        {"https://accounts.example.com", true},
        {"HTTPS://accounts.example.com", true},
        {"http://127.0.0.1:8080", true},
        {"http://localhost/api", true},
        {"http://[::1]:9", true},
        {"http://accounts.example.com", false},
        {"http://127.0.0.1.example.com", false},
        {"http://localhost.example.com", false},
        {"ftp://127.0.0.1", false},
        {"", false},
    };
    for (const auto& a : addresses) {
        EXPECT_EQ(RestClientContainer::address_allowed(a.url), a.allowed) << a.url;
    }
}

TEST(RestTransport, TheEndpointFromTheEnvironmentWins) {
    // A value inherited from the shell would win over the argument and break the first half of the
    // test.
    unsetenv("error_value");
    const morvanta::testing::LogLines log;
    // Standard output is captured to show that the endpoint line goes to the log and is not
    // printed as well.
    testing::internal::CaptureStdout();
    const auto given = morvanta::platform::resolve_rest_endpoint("https://given.example.com");
    setenv("error_value", "https://env.example.com", 1);
    const auto fromEnvironment =
        morvanta::platform::resolve_rest_endpoint("https://given.example.com");
    // The environment belongs to the whole process, so the variable is removed before the checks
    // and cannot reach a later test.
    unsetenv("error_value");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(given.url, "https://given.example.com");
    EXPECT_EQ(given.source, "explicit argument");
    EXPECT_EQ(fromEnvironment.url, "https://env.example.com");
    EXPECT_EQ(fromEnvironment.source, "process env");
    // Each call logs one line, in call order, naming the variable, the chosen address and where it
    // came from. The variable is named even when the argument was used.
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"morvanta-usercpp mvs rest endpoint (env=error_value): "
                                        "https://given.example.com [source: explicit argument]",
                                        "morvanta-usercpp mvs rest endpoint (env=error_value): "
                                        "https://env.example.com [source: process env]"}));
}

// Gives each test its own folder, certificate authority and HTTPS server. A test sets the server's
// reply, sends through transport(), then reads what arrived with head() and body(). Clients accept
// the server because ca.pem, written from m_ca, is set as their authority file.
class Exchange : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("MVS_VERBOSE");
        // The random number keeps test processes that run at the same time out of each other's
        // folders.
        m_folder = fs::temp_directory_path() / ("rest-" + std::to_string(std::random_device{}()));
        fs::create_directories(m_folder);
        // The file has to exist before a client made by transport() connects, since its path is
        // all the client is given.
        m_ca.write((m_folder / "ca.pem").string());
        m_server = std::make_unique<HttpsTestServer>(m_ca);
    }
    // The server is stopped before its folder goes. The error_code overload of remove_all does not
    // throw, so a folder that cannot be deleted does not fail the test.
    void TearDown() override {
        m_server.reset();
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }

    // Needs the running server, whose address is read here. The token is a recognisable text, so
    // that tests can look for it in the request and in the log.
    RestClientContainer transport() const {
        RestClientContainer container(m_server->url(), "com.morvanta.desk.v1", 10);
        container.set_ca_file((m_folder / "ca.pem").string());
        container.set_token("secret-token-123");
        return container;
    }

    // The reply enciphered as the service sends it.
    static std::string enciphered(const std::string& json) {
        // Padding comes before the cipher, which takes whole blocks only. A default-constructed
        // RestCipherKeys supplies the key and iv, and the transport can read replies made with
        // them.
        const morvanta::platform::RestCipherKeys material;
        return encipher(material.key, material.iv, morvanta::platform::pkcs7_pad(json));
    }

    fs::path m_folder;
    TestAuthority m_ca;
    // A pointer, because the server is started in SetUp from m_ca and has to be stopped in
    // TearDown before the fixture itself is destroyed.
    std::unique_ptr<HttpsTestServer> m_server;
};

TEST_F(Exchange, TheRequestIsEncipheredAndTheReplyDeciphered) {
    m_server->reply({200, "application/x-morvanta-1",
                     enciphered(R"({"success":true,"accessToken":"new","email":"a@b.c"})")});
    RestClientContainer container = transport();
    const auto reply = container.send_request("login", nullptr);
    ASSERT_TRUE(reply.has_value()) << reply.error().message();
    EXPECT_EQ((*reply)["accessToken"], "new");

    const std::string head = m_server->head();
    // rfind with position 0 can match only at the start, so this checks that the request begins
    // with the line.
    EXPECT_EQ(head.rfind("POST /api/client/v1/login HTTP/1.0\r\n", 0), 0u) << head;
    EXPECT_NE(head.find("Content-Type: application/x-morvanta-1"), std::string::npos);
    EXPECT_NE(head.find("Accept: application/x-morvanta-1"), std::string::npos);
    EXPECT_NE(head.find("Authorization: Bearer secret-token-123"), std::string::npos);
    const std::string body = m_server->body();
    EXPECT_EQ(body.size() % 16, 0u);
    // The null argument adds no members, so the body holds just the version text given to the
    // constructor. The same container can decipher what it sent.
    EXPECT_EQ(container.decipher(body), R"({"v":"com.morvanta.desk.v1"})");
}

TEST_F(Exchange, ASixteenByteBodyIsSentAsThirtyTwo) {
    // {"v":"abcdefgh"} is 16 bytes.
    RestClientContainer container(m_server->url(), "abcdefgh", 10);
    // The JSON fills one block exactly, so the padding adds a second one and 32 bytes go out.
    const auto body = container.encipher_body(nullptr);
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ(body->size(), 32u);
    RestClientContainer unknown(m_server->url(), "", 10);
    // An empty version text is replaced by a placeholder. The raw string needs the j delimiter
    // because the JSON itself contains a parenthesis followed by a quote, which would end a plain
    // raw string.
    EXPECT_EQ(unknown.decipher(*unknown.encipher_body(nullptr)), R"j({"v":"(unknown)"})j");
    // These two bytes are not valid UTF-8 and cannot be written as JSON; the failure comes back in
    // the result and not as an exception.
    EXPECT_FALSE(container.encipher_body({{"name", std::string("\xff\xfe")}}).has_value());
}

TEST_F(Exchange, FailuresGiveClearErrors) {
    // The message shows which step turned the reply down. A 20-byte body is one block and 4 bytes
    // over, so its length is refused; 32 bytes pass that check and fail only when the deciphered
    // text is read. A plain JSON reply without success is an error here, unlike an enciphered one.
    const struct {
        const char* name;
        HttpsTestServer::Reply reply;
        ErrorCode code;
        const char* message;
    } cases[] = {
        {"403",
         {403, "application/json", "{}"},
         ErrorCode::authorization_failed,
         "Authorization failed"},
        {"401",
         {401, "application/json", "{}"},
         ErrorCode::transfer_failed,
         "Unauthorized request"},
        {"plain JSON without success",
         {200, "application/json", R"({"success":false})"},
         ErrorCode::transfer_failed,
         "Unknown response"},
        {"a web page",
         {200, "text/html", "<html></html>"},
         ErrorCode::failed,
         "Unknown response content-type"},
        {"truncated cipher text",
         {200, "application/x-morvanta-1", std::string(20, 'x')},
         ErrorCode::failed,
         "Enciphered response is not a whole number of blocks"},
        {"garbage",
         {200, "application/x-morvanta-1", std::string(32, 'x')},
         ErrorCode::failed,
         "Unreadable response"},
        {"broken JSON",
         {200, "application/json", R"({"success":tr)"},
         ErrorCode::failed,
         "Unreadable response"},
        // Copying or writing (the verbose log) such a reply would recurse past the stack.
        {"nested 300,000 deep",
         {200, "application/json",
          R"({"success":true,"user":)" + std::string(300000, '[') + std::string(300000, ']') + "}"},
         ErrorCode::failed,
         "Unreadable response"},
    };
    for (const auto& c : cases) {
        // The server is shared by all rows, so its reply is replaced before each request, while
        // the client is made anew.
        m_server->reply(c.reply);
        RestClientContainer container = transport();
        const auto reply = container.send_request("login", nullptr);
        ASSERT_FALSE(reply.has_value()) << c.name;
        EXPECT_EQ(reply.error().code, c.code) << c.name;
        EXPECT_EQ(reply.error().message(), c.message) << c.name;
    }
    // A reply past the limit is cut off, whatever it holds.
    m_server->reply({200, "application/json", std::string(4096, ' ') + R"({"success":true})"});
    // The reply is 4096 blanks and 16 characters of JSON, 4112 bytes in all. Leading blanks are
    // valid JSON, so the limit alone decides: 4096 cuts the reply off and 8192 lets the same reply
    // through.
    RestClientContainer bounded = transport();
    bounded.set_reply_limit(4096);
    const auto cut = bounded.send_request("login", nullptr);
    ASSERT_FALSE(cut.has_value());
    EXPECT_EQ(cut.error().message(), "The reply is larger than the 4096 bytes allowed");
    bounded.set_reply_limit(8192);
    EXPECT_TRUE(bounded.send_request("login", nullptr).has_value());

    // An enciphered failure reaches the caller, which reads its error.
    m_server->reply({200, "application/x-morvanta-1",
                     enciphered(R"({"success":false,"error":{"code":612,"message":"No plan"}})")});
    // The transport succeeds although the service said no. Turning this code and message into an
    // error is left to the client's login.
    const auto reply = transport().send_request("login", nullptr);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ((*reply)["error"]["code"], 612);
}

TEST_F(Exchange, AServerOfAnotherAuthorityAndPlainHttpElsewhereAreRefused) {
    const TestAuthority other("Another CA");
    HttpsTestServer stranger(other);
    // The stranger would give a perfectly good answer, so the refusal can come only from its
    // certificate, which the authority in ca.pem did not sign.
    stranger.reply({200, "application/x-morvanta-1", enciphered(R"({"success":true})")});
    RestClientContainer container(stranger.url(), "v", 10);
    container.set_ca_file((m_folder / "ca.pem").string());
    const auto refused = container.send_request("login", nullptr);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, ErrorCode::failed);
    // No request head arrived, so the connection ended before anything of the request was handed
    // over.
    EXPECT_TRUE(stranger.head().empty());

    RestClientContainer plain("http://accounts.example.com", "v", 10);
    const auto notSent = plain.send_request("login", nullptr);
    ASSERT_FALSE(notSent.has_value());
    EXPECT_EQ(notSent.error().message(), "Refused service address: http://accounts.example.com");
}

TEST_F(Exchange, TheVerboseLogHoldsNoToken) {
    // An empty value is enough: the variable's presence turns the verbose log on.
    setenv("MVS_VERBOSE", "", 1);
    m_server->reply(
        {200, "application/x-morvanta-1",
         enciphered(R"({"success":true,"accessToken":"fresh-token-456","email":"a@b.c"})")});
    RestClientContainer container = transport();
    std::string log;
    {
        const morvanta::testing::LogLines lines;
        const auto reply = container.send_request("login", nullptr);
        // Unset before the assertion below, which would leave the test on failure and keep the
        // verbose log on for later tests.
        unsetenv("MVS_VERBOSE");
        ASSERT_TRUE(reply.has_value()) << reply.error().message();
        for (const std::string& line : lines.lines()) {
            log += line + "\n";
        }
    }
    // These first two checks prove that the reply and the headers really were logged. Without
    // them, an empty log would pass the two searches for tokens.
    EXPECT_NE(log.find("Received encrypted string, decrypted to "), std::string::npos) << log;
    EXPECT_NE(log.find("Authorization: <redacted>"), std::string::npos) << log;
    EXPECT_EQ(log.find("secret-token-123"), std::string::npos) << log;
    EXPECT_EQ(log.find("fresh-token-456"), std::string::npos) << log;
}

} // namespace

namespace {

using morvanta::platform::RestClient;
using morvanta::platform::RestClientError;
using morvanta::platform::UserHolder;

// Sign-in through the client against the server, with a container in a data root of its own.
class SignIn : public Exchange {
protected:
    // The base goes first, because the folder and the server's address are used below. The data
    // root is set before the UserHolder is made, so that its container lies in the test's folder.
    // UserHolder::set takes the value first and the key second.
    void SetUp() override {
        Exchange::SetUp();
        unsetenv("error_value");
        setenv("MORVANTA_USER_LOCAL", (m_folder / "data").c_str(), 1);
        m_user = std::make_shared<UserHolder>("com.example.desk.v1", "", 0);
        m_user->set(m_server->url(), "__REST_URL__");
        m_user->set("old-token", "__REST_ACCESS_TOKEN__");
    }
    // The base's part comes last, since it deletes the folder that holds the data root.
    void TearDown() override {
        unsetenv("MORVANTA_USER_LOCAL");
        Exchange::TearDown();
    }

    // The address passed here is never contacted: the one stored in m_user takes precedence. The
    // authority file must be set before login() is called, or the test server's certificate is not
    // accepted.
    std::shared_ptr<RestClient> client() {
        auto made = RestClient::create("https://unused.example.com", m_user, "v-text", 10);
        made->transport().set_ca_file((m_folder / "ca.pem").string());
        return made;
    }

    // The error a rejected future carries.
    static morvanta::Error rejection(QFuture<std::string> future) {
        try {
            // result() rethrows the exception stored in the future. Another exception type is not
            // caught here and fails the test by itself; a future that succeeded is reported below,
            // and an empty error lets the caller go on.
            future.result();
        } catch (const RestClientError& error) {
            return error.error();
        }
        ADD_FAILURE() << "the future was not rejected";
        return {};
    }

    // The result of get is used without a check, so the key must already hold a string; the email
    // is there only after a successful sign-in.
    std::string stored(const char* key) const { return m_user->get(key)->get<std::string>(); }

    // Shared with the clients made from it, so what login() stores can be read back through
    // stored().
    std::shared_ptr<UserHolder> m_user;
};

TEST_F(SignIn, StoresTheTokenAndEmail) {
    m_server->reply({200, "application/x-morvanta-1",
                     enciphered(R"({"success":true,"accessToken":"new-token","email":"a@b.c"})")});
    auto signIn = client();
    EXPECT_EQ(signIn->transport().token(), "old-token");
    EXPECT_EQ(signIn->transport().url(), m_server->url()); // the container's address wins
    const QFuture<std::string> token = signIn->login();
    // The future is already finished when login() returns, so the test needs no event loop.
    ASSERT_TRUE(token.isFinished());
    EXPECT_EQ(token.result(), "new-token");
    EXPECT_EQ(stored("__REST_ACCESS_TOKEN__"), "new-token");
    EXPECT_EQ(stored("__REST_EMAIL__"), "a@b.c");
    // The request still carries the old token, because the new one arrives only with its reply.
    EXPECT_NE(m_server->head().find("Authorization: Bearer old-token"), std::string::npos);
    EXPECT_EQ(signIn->transport().decipher(m_server->body()), R"({"v":"v-text"})");
}

TEST_F(SignIn, FailuresAreRejectedWithTheirErrors) {
    // The code is the error's numeric value, not the HTTP status: status 403 gives 600, while
    // status 401 gives 403. An error sent by the service keeps its own code, such as 612, and its
    // message. Only the first row empties the stored token.
    const struct {
        const char* name;
        HttpsTestServer::Reply reply;
        int code;
        const char* message;
        const char* tokenAfter;
    } cases[] = {
        {"403 clears the token", {403, "application/json", "{}"}, 600, "Authorization failed", ""},
        {"401 keeps it", {401, "application/json", "{}"}, 403, "Unauthorized request", "old-token"},
        {"plain failure",
         {200, "application/json", R"({"success":false})"},
         403,
         "Unknown response",
         "old-token"},
        {"enciphered failure",
         {200, "application/x-morvanta-1",
          enciphered(R"({"success":false,"error":{"code":612,"message":"No plan"}})")},
         612,
         "No plan",
         "old-token"},
        {"failure without error",
         {200, "application/x-morvanta-1", enciphered(R"({"success":false})")},
         400,
         "Login error...",
         "old-token"},
        {"no success member",
         {200, "application/x-morvanta-1", enciphered(R"({"ok":1})")},
         500,
         "Login error... - not a successful response",
         "old-token"},
        {"wrong schema",
         {200, "application/x-morvanta-1", enciphered(R"({"success":true,"accessToken":7})")},
         500,
         "Could not login",
         "old-token"},
    };
    for (const auto& c : cases) {
        // The first row clears the token, so it is put back each time; otherwise the later rows
        // would not find "old-token".
        m_user->set("old-token", "__REST_ACCESS_TOKEN__");
        m_server->reply(c.reply);
        const morvanta::Error error = rejection(client()->login());
        EXPECT_EQ(error.code.value(), c.code) << c.name;
        EXPECT_EQ(error.message(), c.message) << c.name;
        EXPECT_EQ(stored("__REST_ACCESS_TOKEN__"), c.tokenAfter) << c.name;
    }
}

TEST_F(SignIn, TheEnvironmentsAddressWinsOverTheContainers) {
    // Three addresses compete here: this variable, the one SetUp stored in m_user, and the
    // argument to create().
    setenv("error_value", "https://env.example.com", 1);
    std::vector<std::string> log;
    std::shared_ptr<RestClient> made;
    {
        const morvanta::testing::LogLines lines;
        made = RestClient::create("https://argument.example.com", m_user, "v", 10);
        log = lines.lines();
    }
    // Unset before the assertion that may end the test, and before the second client, which must
    // fall back to the stored address.
    unsetenv("error_value");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->transport().url(), "https://env.example.com");
    EXPECT_TRUE(std::ranges::any_of(
        log, [](const std::string& line) { return line.ends_with("[source: process env]"); }));
    // An http override to another host is refused before anything is sent.
    m_user->set("http://accounts.example.com", "__REST_URL__");
    // With no variable and an empty argument, the address comes from m_user, and the transport's
    // refusal reaches the caller as a rejected future.
    const auto plain = RestClient::create("", m_user, "v", 10);
    EXPECT_EQ(rejection(plain->login()).message(),
              "Refused service address: http://accounts.example.com");
}

} // namespace
