/*
 * Answers a profile client over HTTPS from a catalogue folder held in memory, with failures that
 * tests can switch on per path. The constructor checks the catalogue, sets up the certificate and
 * registers the handlers; bind() then fixes the port, and start() or run() serves. A client first
 * gets a token, signs a list request with it, and the signature of that list request then opens
 * the package downloads. Account sign-ins have tokens of their own, which open the bundle.
 * Handlers run on the server's threads, so what they change or tests can change meanwhile is
 * guarded by m_mutex, which is not recursive.
 */
#include "tools/profile_service/profile_service.h"

#include "gpu/kernels/profile_key.h"
#include "tools/profile_packages/profile_package_writer.h"

#include "platform/rest_client_container.h"
#include "updater/engine/signing.h"

#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace morvanta::tools {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Sent as the code of a JSON-RPC error; the HTTP status is left alone.
constexpr int kSignatureRefused = 600;

// Thrown by text_param() and answer(), and turned into the reply's "error" member by handle_rpc().
// It does not derive from std::exception, so a handler for that type would miss it.
struct RpcFailure {
    int code;
    std::string message;
};

// Binary mode keeps package bytes unchanged on platforms that translate line ends. The whole file
// is held in memory.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Gives 32 hex digits, 128 bits. The result is never empty, which answer() relies on: there an
// empty string means that no token was issued.
std::string fresh_token() {
    std::random_device random;
    std::string token;
    static constexpr char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 32; ++i) {
        token += kHex[random() % 16];
    }
    return token;
}

// The reference points into `params`, so it is good only while that object lives unchanged.
const std::string& text_param(const json& params, const char* key) {
    const auto found = params.find(key);
    if (found == params.end() || !found->is_string()) {
        throw RpcFailure{-32602, std::string("Missing text parameter \"") + key + "\""};
    }
    return found->get_ref<const std::string&>();
}

// Accepts a bare name such as "film-1.mlut" and refuses "", "..", ".hidden" and "a/b", so that a
// name joined to the files folder stays directly inside it. Both catalogue records and requested
// URLs go through it.
bool plain_file_name(const std::string& name) {
    return !name.empty() && name[0] != '.' && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos;
}

} // namespace

// Does all the checks that can fail before the port is touched; binding is left to bind().
ProfileService::ProfileService(Options options)
    : m_options(std::move(options)) {
    const fs::path folder(m_options.catalogue_dir);
    try {
        // A JSON error is rethrown with the file's name in front. A failure to read already names
        // the file and passes through.
        m_catalogue = json::parse(read_file(folder / "catalogue.json"));
    } catch (const json::exception& error) {
        throw std::runtime_error((folder / "catalogue.json").string() + ": " + error.what());
    }
    if (!m_catalogue.is_object()) {
        throw std::runtime_error((folder / "catalogue.json").string() + " is not an object");
    }
    // A missing list counts as empty. Checking the file names now lets profile_list() take them as
    // strings and join them to the folder without checks of its own.
    for (const char* kind : {"film", "print", "camera"}) {
        const json& list = m_catalogue.value(kind, json::array());
        if (!list.is_array()) {
            throw std::runtime_error(std::string("catalogue: \"") + kind + "\" is not a list");
        }
        for (const json& record : list) {
            // The order matters: contains() guards the lookup, as operator[] on a const object
            // needs an existing key, and is_string() guards the conversions after it.
            if (record.contains("file") &&
                !(record["file"].is_string() && plain_file_name(record["file"]) &&
                  fs::is_regular_file(folder / "files" / record["file"].get<std::string>()))) {
                throw std::runtime_error("catalogue: no package file " + record["file"].dump());
            }
        }
    }
    // The two sides differ exactly when one of the pair is given without the other.
    if (m_options.certificate_file.empty() != m_options.key_file.empty()) {
        throw std::runtime_error("a certificate needs its key, and a key its certificate");
    }
    // With a given certificate m_authority stays empty, which is how authority_pem() and
    // write_authority() know that there is none to hand out.
    if (m_options.certificate_file.empty()) {
        m_authority = make_authority("Morvanta Local Profile Service CA");
        m_server = make_server_certificate(m_authority);
    } else {
        m_server = load_credentials(m_options.certificate_file, m_options.key_file);
    }
    // The server gets raw pointers. m_server is declared before m_http and so is destroyed after
    // it.
    m_http = std::make_unique<httplib::SSLServer>(m_server.certificate.get(), m_server.key.get());
    if (!m_http->is_valid()) {
        throw std::runtime_error("the HTTPS server could not take the certificate");
    }
    // The handlers capture `this`, so the object must stay in place while the server runs; it
    // cannot be copied, and its destructor stops the server first.
    m_http->Post("/v1/api", [this](const httplib::Request& request, httplib::Response& response) {
        handle_rpc(request, response);
    });
    m_http->Post("/api/client/v1/login",
                 [this](const httplib::Request& request, httplib::Response& response) {
                     handle_account_login(request, response);
                 });
    m_http->Get("/raw_profiles.mvsbundle",
                [this](const httplib::Request& request, httplib::Response& response) {
                    handle_bundle(request, response);
                });
    // The group takes one path segment, which handle_file() reads as matches[1].
    m_http->Get("/files/([^/]+)",
                [this](const httplib::Request& request, httplib::Response& response) {
                    handle_file(request, response);
                });
}

ProfileService::~ProfileService() {
    // Also needed for m_thread: destroying a std::thread that is still joinable ends the program.
    stop();
}

// A port of 0 means not yet bound, and a second call does nothing. A caller can therefore bind,
// read port() and call start() later.
void ProfileService::bind() {
    if (m_port != 0) {
        return;
    }
    // Both ways give the port or -1: a free one as the system chose it, or the requested one when
    // binding worked.
    m_port = m_options.port == 0
                 ? m_http->bind_to_any_port("127.0.0.1")
                 : (m_http->bind_to_port("127.0.0.1", m_options.port) ? m_options.port : -1);
    // Back to 0, so that a later call tries again and no URL shows -1.
    if (m_port <= 0) {
        m_port = 0;
        throw std::runtime_error("cannot listen on 127.0.0.1 port " +
                                 std::to_string(m_options.port));
    }
}

// Binding happens on the calling thread, so a port in use reaches the caller as an exception
// instead of ending the new thread.
void ProfileService::start() {
    bind();
    m_thread = std::thread([this] { m_http->listen_after_bind(); });
    // stop() only reaches a server that runs its loop.
    while (!m_http->is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Blocks in the server's loop, without m_thread, so stop() has nothing to join afterwards.
void ProfileService::run() {
    bind();
    m_http->listen_after_bind();
}

// The flag goes first: a stalled reply polls it and leaves, while the server's loop waits for its
// workers before it returns and the join can finish. A second call, such as the destructor's after
// an explicit stop, finds nothing to join.
void ProfileService::stop() {
    m_stopping = true;
    if (m_http) {
        m_http->stop();
    }
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

// Holds port 0 until bind() has succeeded.
std::string ProfileService::base_url() const {
    return "https://127.0.0.1:" + std::to_string(m_port);
}

std::string ProfileService::authority_pem() const {
    return m_authority.certificate ? m_authority.certificate_pem() : std::string();
}

void ProfileService::write_authority(const std::string& path) const {
    if (!m_authority.certificate) {
        throw std::runtime_error("the service was given its certificate; it has no authority");
    }
    m_authority.write_certificate(path);
}

// Replaces an earlier fault on the same path. A request already being answered keeps the copy it
// took.
void ProfileService::set_fault(const std::string& path, Fault fault) {
    const std::lock_guard lock(m_mutex);
    m_faults[path] = std::move(fault);
}

void ProfileService::clear_faults() {
    const std::lock_guard lock(m_mutex);
    m_faults.clear();
}

// List signatures are kept, so downloads from a list already given out go on working, while a new
// list needs a new get-auth-token.
void ProfileService::forget_tokens() {
    const std::lock_guard lock(m_mutex);
    m_tokens.clear();
    m_accountTokens.clear();
}

// handle_bundle() copies the path under the same lock, so the file can be switched while the
// service runs.
void ProfileService::set_bundle_file(std::string path) {
    const std::lock_guard lock(m_mutex);
    m_options.bundle_file = std::move(path);
}

std::string ProfileService::issue_account_token() {
    std::string token = fresh_token();
    const std::lock_guard lock(m_mutex);
    m_accountTokens.insert(token);
    return token;
}

int ProfileService::account_logins() const {
    const std::lock_guard lock(m_mutex);
    return m_accountLogins;
}

int ProfileService::bundle_requests() const {
    const std::lock_guard lock(m_mutex);
    return m_bundleRequests;
}

void ProfileService::handle_account_login(const httplib::Request& request,
                                          httplib::Response& response) {
    {
        // Counted before the fault and the body are looked at, so failed sign-ins count too. The
        // block frees the lock, which apply_fault() and issue_account_token() take again.
        const std::lock_guard lock(m_mutex);
        ++m_accountLogins;
    }
    if (apply_fault(request.path, response)) {
        return;
    }
    // The body is enciphered under the shared test key, as the client sends it.
    const platform::RestClientContainer cipher("", "", 0);
    // With exceptions turned off, text that is not JSON gives a discarded value. It is no object,
    // so a body that deciphers to garbage gets the 400 below.
    const json body = json::parse(cipher.decipher(request.body), nullptr, false);
    if (!body.is_object() || !body.contains("v")) {
        response.status = 400;
        response.set_content("bad request", "text/plain");
        return;
    }
    const std::string token = issue_account_token();
    response.set_content(
        json{{"success", true}, {"accessToken", token}, {"email", "tester@example.com"}}.dump(),
        "application/json");
}

void ProfileService::handle_bundle(const httplib::Request& request, httplib::Response& response) {
    std::string bundle;
    bool allowed = false;
    {
        // One lock covers the count, the copy of the path and the token check; the file is read
        // after it is released.
        const std::lock_guard lock(m_mutex);
        ++m_bundleRequests;
        bundle = m_options.bundle_file;
        const std::string header = request.get_header_value("Authorization");
        // "Bearer " is 7 characters long, so the rest is the token. A missing header is empty and
        // fails the first test.
        allowed = header.starts_with("Bearer ") && m_accountTokens.contains(header.substr(7));
    }
    // Here the token is checked before the fault, so a caller without one gets 403 even on a path
    // set to fail. handle_file() does it the other way round.
    if (!allowed) {
        response.status = 403;
        response.set_content("forbidden", "text/plain");
        return;
    }
    if (apply_fault(request.path, response)) {
        return;
    }
    std::error_code error;
    // The error_code form reports a path that cannot be examined as no file, instead of throwing
    // inside a handler.
    if (bundle.empty() || !fs::is_regular_file(bundle, error)) {
        response.status = 404;
        response.set_content("not found", "text/plain");
        return;
    }
    response.set_content(read_file(bundle), "application/octet-stream");
}

std::vector<std::string> ProfileService::received_bodies() const {
    const std::lock_guard lock(m_mutex);
    return m_bodies;
}

std::vector<std::string> ProfileService::received_methods() const {
    const std::lock_guard lock(m_mutex);
    return m_methods;
}

// Clears bodies and methods under one lock, which keeps their entries paired by index. The sign-in
// and bundle counters are not reset.
void ProfileService::clear_received() {
    const std::lock_guard lock(m_mutex);
    m_bodies.clear();
    m_methods.clear();
    m_downloads.clear();
}

std::vector<std::string> ProfileService::received_downloads() const {
    const std::lock_guard lock(m_mutex);
    return m_downloads;
}

std::string ProfileService::generated_package(int index, std::size_t size) {
    (void)index;
    // One package per size, made once: a thousand profiles of a few MB would not fit in memory
    // each of its own, and a download is timed, not the making of what it fetches.
    static std::mutex made_mutex;
    // Shared by every service in the process and kept until it ends. The lock is held while a
    // package is made, so that simultaneous requests for one size build it once.
    static std::map<std::size_t, std::string> made;
    const std::lock_guard lock(made_mutex);
    if (const auto found = made.find(size); found != made.end()) {
        return found->second;
    }
    const auto lut = encode_square_lut(identity_lut(4));
    const auto packet = [&lut](std::size_t padding) {
        return package_packet(PackageKind::film,
                              {{"nsid", "bulk"},
                               {"nscaption", "Bulk"},
                               {"nsrevision", "1"},
                               {"nsisPhotoEnabled", "True"},
                               {"nspadding", std::string(padding, 'x')}},
                              {lut, lut, lut}, profile_key());
    };
    // The padding attribute brings the real package to the size asked for (when that is larger).
    const std::size_t bare = packet(0).size();
    std::string bytes = packet(size > bare ? size - bare : 0);
    made.emplace(size, bytes);
    return bytes;
}

json ProfileService::user_info() const {
    const std::lock_guard lock(m_mutex);
    return m_userInfo;
}

// True means that the response is filled in and the handler must return; false means that no fault
// is set and the response is untouched.
bool ProfileService::apply_fault(const std::string& path, httplib::Response& response,
                                 const std::string& served) {
    Fault fault;
    {
        const std::lock_guard lock(m_mutex);
        const auto found = m_faults.find(path);
        if (found == m_faults.end()) {
            return false;
        }
        // Copied, so that the lock is free while the reply is built and the fault can be replaced
        // meanwhile.
        fault = found->second;
    }
    switch (fault.kind) {
    case Fault::Kind::not_found:
        response.status = 404;
        response.set_content("not found", "text/plain");
        break;
    case Fault::Kind::reply:
        response.status = fault.status;
        response.set_content(fault.body, fault.content_type);
        break;
    case Fault::Kind::cut_off: {
        // Announces the whole length, sends half and drops the connection.
        // Without a body of its own, the file it stands for: as long as its listing says.
        const std::string body = !fault.body.empty() ? fault.body
                                 : !served.empty()   ? served
                                                     : std::string(4096, 'x');
        // The provider runs after this function has returned, so it holds its own copy of the
        // body. With the 4096-byte filler the client is promised 4096 bytes and gets 2048.
        response.set_content_provider(
            body.size(), "application/octet-stream",
            [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                if (offset == 0) {
                    sink.write(body.data(), body.size() / 2);
                }
                // False makes the server give up on the body, which leaves the announced length
                // unmet.
                return false;
            });
        break;
    }
    case Fault::Kind::stall: {
        // The filler is 1 MiB here, so 512 KiB arrive before the silence.
        const std::string body = !fault.body.empty() ? fault.body
                                 : !served.empty()   ? served
                                                     : std::string(1 << 20, 'x');
        response.set_content_provider(
            body.size(), "application/octet-stream",
            [this, body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                if (offset == 0) {
                    sink.write(body.data(), body.size() / 2);
                }
                // Bounded, so that a client that never hangs up cannot hold the service.
                for (int i = 0; i < 6000 && !m_stopping && sink.is_writable(); ++i) {
                    // 6000 waits of 5 ms bound the stall at about 30 seconds; stop() or a lost
                    // client ends it sooner.
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                return false;
            });
        break;
    }
    case Fault::Kind::chunked: {
        // There is no filler in this case: without either body the reply is an empty chunked one.
        const std::string body = !fault.body.empty() ? fault.body : served;
        response.status = fault.status;
        response.set_chunked_content_provider(
            "application/octet-stream", [body](std::size_t offset, httplib::DataSink& sink) {
                // `offset` is what has been sent so far. A body of 40000 bytes goes out as 16384,
                // 16384 and 7232, and the next call finds 0 left and ends the stream.
                const std::size_t piece = std::min<std::size_t>(body.size() - offset, 16384);
                if (piece == 0) {
                    sink.done();
                } else {
                    sink.write(body.data() + offset, piece);
                }
                return true;
            });
        break;
    }
    }
    return true;
}

void ProfileService::handle_rpc(const httplib::Request& request, httplib::Response& response) {
    // Stays null for a request that cannot be parsed or is malformed, as no id has been read by
    // then.
    json id = nullptr;
    json reply;
    try {
        const json body = json::parse(request.body, nullptr, false);
        {
            // Recorded before faults and checks, so that refused and faulted requests show up as
            // well. Each request adds one entry to both lists, with an empty method when it names
            // none.
            const std::lock_guard lock(m_mutex);
            m_bodies.push_back(request.body);
            m_methods.push_back(body.is_object() && body.contains("method") &&
                                        body["method"].is_string()
                                    ? body["method"].get<std::string>()
                                    : std::string());
        }
        // Comes before the body is judged, so a faulted path gives its fault even to a malformed
        // request.
        if (apply_fault(request.path, response)) {
            return;
        }
        if (body.is_discarded()) {
            throw RpcFailure{-32700, "Parse error"};
        }
        // is_object() has to come first, as value() throws on anything else. A missing member
        // reads as null and fails its comparison.
        if (!body.is_object() || body.value("jsonrpc", json()) != "2.0" ||
            !body.contains("method") || !body["method"].is_string() ||
            !body.value("params", json()).is_object()) {
            throw RpcFailure{-32600, "Invalid Request"};
        }
        // Read before answer() runs, so that an error from a method carries the client's id.
        id = body.value("id", json());
        reply = {{"result", answer(body["method"], body["params"])}};
    } catch (const RpcFailure& failure) {
        reply = {{"error", {{"code", failure.code}, {"message", failure.message}}}};
    }
    reply["id"] = id;
    reply["jsonrpc"] = "2.0";
    response.set_content(reply.dump(), "application/json");
}

// The identity and signature are read before the method is looked at, so an unknown method without
// a "cuid" gets -32602 rather than -32601.
json ProfileService::answer(const std::string& method, const json& params) {
    const std::string& cuid = text_param(params, "cuid");
    const std::string& signature = text_param(params, "signature");
    const auto signed_with = [&](const std::string& token) {
        return network::verify_signature(cuid, signature,
                                         network::signed_text(method, params, token));
    };
    // Returns a copy, since another request may replace the token once the lock is released. It
    // takes m_mutex itself and must not be called with the lock held.
    const auto token_of = [&]() {
        const std::lock_guard lock(m_mutex);
        const auto found = m_tokens.find(cuid);
        return found == m_tokens.end() ? std::string() : found->second;
    };
    const auto require_token = [&]() {
        const std::string token = token_of();
        // The empty test is needed: without it, an identity that has no token could pass with a
        // signature over the empty token, as get-auth-token uses.
        if (token.empty() || !signed_with(token)) {
            throw RpcFailure{kSignatureRefused, "Signature does not verify"};
        }
    };

    if (method == "get-auth-token") {
        // The client has no token yet, so this request is signed with an empty one.
        if (!signed_with({})) {
            throw RpcFailure{kSignatureRefused, "Signature does not verify"};
        }
        // The key is the decoded identity, and the digest must be its SHA-256 in hex. A failed
        // decoding is caught by !key before *key is read.
        const auto key = network::base58_decode(cuid);
        if (text_param(params, "api-access-token") != cuid || !key ||
            text_param(params, "digest") != network::sha256_hex(*key)) {
            throw RpcFailure{kSignatureRefused, "Key does not match its identity"};
        }
        const std::string token = fresh_token();
        const std::lock_guard lock(m_mutex);
        // Each identity has one token; a new one replaces the old, and signatures made with the
        // old one stop verifying.
        m_tokens[cuid] = token;
        return token;
    }
    if (method == "get-cuid-state") {
        // A token this service did not issue, or no longer holds, is not accepted.
        const std::string token = token_of();
        // A signature that does not verify is a result of false here, not an error, so a client
        // can ask whether its token still holds.
        return !token.empty() && signed_with(token);
    }
    if (method == "set-user-info") {
        require_token();
        // Works on a copy, as `cuid` and `signature` refer into `params`. What is left is the user
        // information without the signing fields.
        json info = params;
        info.erase("cuid");
        info.erase("signature");
        const std::lock_guard lock(m_mutex);
        m_userInfo = info;
        return true;
    }
    if (method == "get-camera-references") {
        require_token();
        return m_catalogue.value("camera_references", json::object());
    }
    static const std::map<std::string, const char*> kLists = {
        {"get-film-profile-list", "film"},
        {"get-print-profile-list", "print"},
        {"get-camera-profile-list", "camera"},
    };
    if (const auto list = kLists.find(method); list != kLists.end()) {
        require_token();
        // The signature goes along because it becomes the client's pass for downloads.
        return profile_list(list->second, cuid, signature);
    }
    throw RpcFailure{-32601, "Method not found"};
}

json ProfileService::profile_list(const char* kind, const std::string& cuid,
                                  const std::string& signature) {
    // A copy, so the added and rewritten records never reach m_catalogue, which is not changed
    // after construction and is read without the lock.
    json list = m_catalogue.value(kind, json::array());
    // Compares the text; comparing two const char* would compare addresses.
    if (std::string_view(kind) == "film") {
        for (int i = 0; i < m_options.generated_count; ++i) {
            const std::string id = "bulk-" + std::to_string(i);
            // A count of 3 adds bulk-0 to bulk-2. They have no "file" member, so the loop below
            // leaves them alone, and their size is that of the package really made, which can
            // exceed the one asked for.
            list.push_back({{"id", id},
                            {"caption", "Bulk " + std::to_string(i)},
                            {"author", "Morvanta"},
                            {"maintainer", "Morvanta"},
                            {"datetime", 0},
                            {"updated_at", 0},
                            {"revision", 1},
                            {"is_published", true},
                            {"url", base_url() + "/files/" + id + ".mlut"},
                            {"file_size", generated_package(i, m_options.generated_size).size()}});
        }
    }
    // A record with "file" set to "film-1.mlut" gets a URL ending in /files/film-1.mlut and the
    // size on disk at this moment, and the folder name itself is not sent. Records without "file"
    // pass unchanged.
    for (json& record : list) {
        if (const auto file = record.find("file"); file != record.end()) {
            const std::string name = file->get<std::string>();
            record["url"] = base_url() + "/files/" + name;
            record["file_size"] = fs::file_size(fs::path(m_options.catalogue_dir) / "files" / name);
            record.erase("file");
        }
    }
    const std::lock_guard lock(m_mutex);
    // Signatures add up per identity, so URLs signed for an earlier list stay valid after a newer
    // one is fetched.
    m_listSignatures[cuid].insert(signature);
    return list;
}

void ProfileService::handle_file(const httplib::Request& request, httplib::Response& response) {
    {
        // Noted before any check, so refused and failed downloads are listed too.
        const std::lock_guard lock(m_mutex);
        m_downloads.push_back(request.target);
    }
    const std::string name = request.matches[1];
    {
        const fs::path file = fs::path(m_options.catalogue_dir) / "files" / name;
        std::error_code error;
        // Looked up first so that the package is read from disk only for a path with a fault. The
        // lock is released before apply_fault() takes it; if the fault was cleared in between, the
        // normal reply follows.
        const bool faulted = [&] {
            const std::lock_guard lock(m_mutex);
            return m_faults.contains(request.path);
        }();
        if (faulted && apply_fault(request.path, response,
                                   plain_file_name(name) && fs::is_regular_file(file, error)
                                       ? read_file(file)
                                       : std::string())) {
            return;
        }
    }
    // A missing parameter reads as empty and finds no entry, which ends in 403.
    const std::string cuid = request.get_param_value("cuid");
    const std::string signature = request.get_param_value("signature");
    bool allowed = false;
    {
        const std::lock_guard lock(m_mutex);
        const auto found = m_listSignatures.find(cuid);
        // The pair must match: a signature accepted for one identity does not open downloads for
        // another.
        allowed = found != m_listSignatures.end() && found->second.contains(signature);
    }
    if (!allowed) {
        response.status = 403;
        response.set_content("signature not accepted", "text/plain");
        return;
    }
    if (name.starts_with("bulk-") && name.ends_with(".mlut")) {
        // Prefix and suffix are 5 characters each: "bulk-12.mlut" has 12, which leaves 2 for "12".
        // "bulk-.mlut" leaves an empty text, std::stoi throws, and the index stays -1.
        const std::string number = name.substr(5, name.size() - 10);
        int index = -1;
        try {
            std::size_t used = 0;
            index = std::stoi(number, &used);
            // Requires the whole text to be a number: "12x" uses 2 of 3 characters and becomes -1.
            index = used == number.size() ? index : -1;
        } catch (const std::exception&) {
        }
        // A number outside the generated range falls through to the folder, where a real file of
        // that name would be served.
        if (index >= 0 && index < m_options.generated_count) {
            response.set_content(generated_package(index, m_options.generated_size),
                                 "application/octet-stream");
            return;
        }
    }
    const fs::path path = fs::path(m_options.catalogue_dir) / "files" / name;
    std::error_code error;
    // The name is checked before the disk is asked, and both failures give the same 404.
    if (!plain_file_name(name) || !fs::is_regular_file(path, error)) {
        response.status = 404;
        response.set_content("not found", "text/plain");
        return;
    }
    response.set_content(read_file(path), "application/octet-stream");
}

} // namespace morvanta::tools
