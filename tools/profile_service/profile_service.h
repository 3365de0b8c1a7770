// A local profile service: JSON-RPC 2.0 over HTTPS on the loopback host, answering the methods
// the updater's client posts from a catalogue folder, checking every request's signature, and
// serving the catalogue's LUT packages over GET to holders of a list signature it gave out.
//
// Catalogue folder: "catalogue.json", an object with the arrays "film", "print" and "camera" of
// profile records and the object "camera_references"; a record with a "file" member names a
// package in the folder "files" and gets its "url" and "file_size" from the service, one without
// keeps the "url" it has. tools/profile_packages' make_profile_catalogue writes such a folder.
//
// It also stands in for the account service: POST /api/client/v1/login (an enciphered body)
// issues an account token, and GET /raw_profiles.mvsbundle serves the bundle file to holders of
// one (Authorization: Bearer), 403 to anyone else.
#pragma once

#include "tools/profile_service/certificates.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class SSLServer;
struct Request;
struct Response;
} // namespace httplib

namespace morvanta::tools {

class ProfileService {
public:
    struct Options {
        std::string catalogue_dir;
        // 0: any free port.
        int port = 0;
        // Both empty: the service makes an authority and a certificate it signed.
        std::string certificate_file;
        std::string key_file;
        // Film profiles "bulk-0" … added to the catalogue, each served from memory as a real
        // film package (the fixture writer's, padded to that size when it is larger; all of them
        // the same bytes), for load tests and benchmarks that must end in success.
        int generated_count = 0;
        std::size_t generated_size = 0;
        // The profile bundle served; empty: 404.
        std::string bundle_file;
    };

    // What a path answers in place of its normal reply, for tests of failures.
    // stall: half the body, then nothing until the client goes or the service stops. chunked:
    // the whole body with no length announced, as a server that streams it. A cut, a stall or a
    // chunked reply of a package without a body of its own sends the package's bytes.
    struct Fault {
        enum class Kind { not_found, cut_off, reply, stall, chunked } kind = Kind::not_found;
        int status = 200;
        std::string body;
        std::string content_type = "application/json";
    };

    // Throws std::runtime_error for a catalogue or certificate that cannot be read.
    explicit ProfileService(Options options);
    ~ProfileService();

    ProfileService(const ProfileService&) = delete;
    ProfileService& operator=(const ProfileService&) = delete;

    // Binds the port; throws std::runtime_error when it cannot.
    void bind();
    // Serves on a thread of its own until stop() (binds first when not yet bound).
    void start();
    // Serves on the calling thread until stop() is called from another.
    void run();
    void stop();

    int port() const { return m_port; }
    std::string base_url() const;
    std::string rpc_url() const { return base_url() + "/v1/api"; }
    // The authority the service's certificate chains to; empty with a given certificate.
    std::string authority_pem() const;
    void write_authority(const std::string& path) const;

    // A fault on an exact URL path ("/v1/api", "/files/a.mlut"); `clear` removes them all.
    void set_fault(const std::string& path, Fault fault);
    void clear_faults();
    // Forgets every issued token, as a restarted service would.
    void forget_tokens();

    void set_bundle_file(std::string path);
    // An account token the bundle download accepts, as a sign-in would issue it.
    std::string issue_account_token();
    // How many account sign-ins and bundle requests were received.
    int account_logins() const;
    int bundle_requests() const;

    // The bodies of the JSON-RPC requests received, in order, and their methods.
    std::vector<std::string> received_bodies() const;
    std::vector<std::string> received_methods() const;
    void clear_received();
    // The request targets of the package downloads, as sent (path and query, still escaped).
    std::vector<std::string> received_downloads() const;
    // The bytes of generated package `index` (the same for every index).
    static std::string generated_package(int index, std::size_t size);
    // The user information that set-user-info sent last.
    nlohmann::json user_info() const;

private:
    void handle_rpc(const httplib::Request& request, httplib::Response& response);
    void handle_file(const httplib::Request& request, httplib::Response& response);
    void handle_account_login(const httplib::Request& request, httplib::Response& response);
    void handle_bundle(const httplib::Request& request, httplib::Response& response);
    // `served`: what the path would answer, the body of a cut or stall without one of its own.
    bool apply_fault(const std::string& path, httplib::Response& response,
                     const std::string& served = {});
    nlohmann::json answer(const std::string& method, const nlohmann::json& params);
    nlohmann::json profile_list(const char* kind, const std::string& cuid,
                                const std::string& signature);

    Options m_options;
    Credentials m_authority;
    Credentials m_server;
    nlohmann::json m_catalogue;
    std::unique_ptr<httplib::SSLServer> m_http;
    std::thread m_thread;
    int m_port = 0;

    mutable std::mutex m_mutex;
    std::map<std::string, Fault> m_faults;
    std::map<std::string, std::string> m_tokens;
    std::map<std::string, std::set<std::string>> m_listSignatures;
    std::vector<std::string> m_bodies;
    std::vector<std::string> m_methods;
    std::vector<std::string> m_downloads;
    std::atomic<bool> m_stopping{false};
    nlohmann::json m_userInfo;
    std::set<std::string> m_accountTokens;
    int m_accountLogins = 0;
    int m_bundleRequests = 0;
};

} // namespace morvanta::tools
