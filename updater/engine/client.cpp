#include "updater/engine/client.h"

#include "core/states/log_sink.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>

namespace morvanta::network {

namespace {

using nlohmann::json;

constexpr const char* kTag = "[Service]";
constexpr const char* kTokenKey = "__ACCESS_TOKEN__";
constexpr const char* kClientVersion = "1110";

Error fixed(ErrorCode code, const char* text) {
    return Error(code, text);
}

const Error kListFailure = fixed(ErrorCode::failed, "Getting profile list error...");

struct Origin {
    std::string scheme;
    std::string host;
    std::string port;
};

std::string lower(std::string text) {
    std::ranges::transform(text, text.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::optional<Origin> origin_of(const std::string& url) {
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string::npos) {
        return std::nullopt;
    }
    Origin origin;
    origin.scheme = lower(url.substr(0, scheme_end));
    std::string authority = url.substr(scheme_end + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const auto at = authority.rfind('@'); at != std::string::npos) {
        authority = authority.substr(at + 1);
    }
    // A bracketed IPv6 host keeps its colons.
    const auto host_end = authority.starts_with('[') ? authority.find(']') : std::string::npos;
    const auto colon = authority.find(':', host_end == std::string::npos ? 0 : host_end);
    origin.host = lower(authority.substr(0, colon));
    if (colon != std::string::npos) {
        origin.port = authority.substr(colon + 1);
    }
    if (origin.port.empty()) {
        origin.port = origin.scheme == "https" ? "443" : origin.scheme == "http" ? "80" : "";
    }
    if (origin.host.empty()) {
        return std::nullopt;
    }
    return origin;
}

bool empty_value(const json& value) {
    return value.is_null() || ((value.is_object() || value.is_array()) && value.empty());
}

template <class Record>
std::vector<Record> read_records(const json& result, const char* method) {
    std::vector<Record> list;
    if (!result.is_array() && !result.is_object()) {
        throw std::invalid_argument(std::string(method) + ": the result is not a list");
    }
    std::size_t index = 0;
    for (const json& element : result) {
        try {
            if constexpr (std::is_same_v<Record, common::profile::ProfileInfo>) {
                list.emplace_back(element);
            } else {
                list.push_back(Record::from_json(element));
            }
        } catch (const std::exception& error) {
            throw std::invalid_argument(std::string(method) + " element " + std::to_string(index) +
                                        ": " + error.what());
        }
        ++index;
    }
    return list;
}

template <class T>
void settle(QPromise<T>& promise, const expected<T>& value) {
    if (value) {
        promise.addResult(*value);
    } else {
        reject(promise, value.error());
    }
}

} // namespace

bool same_origin(const std::string& url, const std::string& service) {
    const auto a = origin_of(url);
    const auto b = origin_of(service);
    return a && b && a->scheme == b->scheme && a->host == b->host && a->port == b->port;
}

namespace impl {

ClientContainer::ClientContainer(std::string url, const std::string& container_id,
                                 std::string_view key_text, std::string client_name,
                                 const std::string& second_container_id,
                                 std::int64_t timeout_seconds)
    : m_url(std::move(url))
    , m_user(container_id, second_container_id, 0)
    , m_signer(key_text)
    , m_clientName(std::move(client_name))
    , m_timeout(timeout_seconds) {}

expected<json> ClientContainer::send(const std::string& method, json params,
                                     const std::string& token, const Error& fallback,
                                     std::string* signature) {
    const std::uint32_t id = m_counter.fetch_add(1);
    if (params.is_null()) {
        params = json::object();
    }
    const std::string signed_by = m_signer.sign(signed_text(method, params, token));
    params["cuid"] = m_signer.cuid();
    params["signature"] = signed_by;
    if (signature) {
        *signature = signed_by;
    }
    return judge_reply(
        call(m_url, method, params, id, m_timeout, m_caFile, &m_cancelled, m_replyLimit), fallback);
}

expected<json> ClientContainer::get_cuid_state_request(const std::string& token) {
    return send("get-cuid-state", json::object(), token,
                fixed(ErrorCode::not_found, "User token has not been accepted..."));
}

expected<json> ClientContainer::get_auth_token_request() {
    const json params = {{"api-access-token", m_signer.cuid()}, {"digest", m_signer.digest()}};
    auto result = send("get-auth-token", params, {},
                       fixed(ErrorCode::not_found, "Access token has not been found..."));
    if (!result) {
        return result;
    }
    if (!result->is_string()) {
        return unexpected(Error(ErrorCode::failed,
                                "get-auth-token: " + std::string("type must be string, but is ") +
                                    result->type_name()));
    }
    // The token still serves this run when the preferences cannot take it.
    (void)m_user.set(*result, kTokenKey);
    return result;
}

expected<json> ClientContainer::set_user_info_request() {
    const json params = {{"name", m_user.user_name()},
                         {"full-name", m_user.user_display_name()},
                         {"client-name", m_clientName},
                         {"client-version", kClientVersion}};
    return send("set-user-info", params, m_accessToken,
                fixed(ErrorCode::failed, "Sending user info error..."));
}

expected<json> ClientContainer::get_request(const std::string& method, const json& params) {
    json merged = json::object();
    if (!empty_value(params)) {
        if (!params.is_object()) {
            return unexpected(Error(ErrorCode::failed, method + ": params must be an object"));
        }
        merged.update(params);
    }
    std::string signature;
    auto result = send(method, merged, m_accessToken, kListFailure, &signature);
    if (!result || !(result->is_array() || result->is_object())) {
        return result;
    }
    const std::string suffix = "?cuid=" + m_signer.cuid() + "&signature=" + signature;
    for (json& element : *result) {
        if (!element.is_object()) {
            continue;
        }
        const auto url = element.find("url");
        if (url == element.end()) {
            continue;
        }
        if (!url->is_string()) {
            return unexpected(
                Error(ErrorCode::failed,
                      method + ": \"url\" must be a string, but is " + url->type_name()));
        }
        // The signature is the service's to see; an address elsewhere never gets it.
        if (same_origin(url->get<std::string>(), m_url)) {
            *url = url->get<std::string>() + suffix;
        }
    }
    return result;
}

} // namespace impl

std::shared_ptr<Client> Client::create(const std::string& url, const std::string& container_id,
                                       std::string_view key_text, const std::string& client_name,
                                       const std::string& second_container_id,
                                       std::int64_t timeout_seconds) {
    const char* from_environment = std::getenv("error_string");
    const bool overridden = from_environment != nullptr && *from_environment != '\0';
    const std::string chosen = overridden ? std::string(from_environment) : url;
    log_line(LogLevel::info, kTag,
             "morvanta-usercpp morvantad api url (env=error_string): " + chosen +
                 " [source: " + (overridden ? "process env" : "explicit argument") + "]");
    return std::make_shared<Client>(std::make_shared<impl::ClientContainer>(
        chosen, container_id, key_text, client_name, second_container_id, timeout_seconds));
}

QFuture<std::shared_ptr<Client>> Client::login(bool check) {
    return HttpRpc::execute<std::shared_ptr<Client>>([this,
                                                      check](QPromise<std::shared_ptr<Client>>& p) {
        impl::ClientContainer& c = *m_container;
        const expected<json> stored = c.user().get(kTokenKey);
        std::string token;
        if (!stored || empty_value(*stored)) {
            const auto issued = c.get_auth_token_request();
            if (!issued) {
                return reject(p, issued.error());
            }
            token = issued->get<std::string>();
        } else if (check) {
            if (!stored->is_string()) {
                return reject(p, Error(ErrorCode::failed,
                                       std::string("stored access token: type must be string, "
                                                   "but is ") +
                                           stored->type_name()));
            }
            token = stored->get<std::string>();
            const auto accepted = c.get_cuid_state_request(token);
            if (!accepted) {
                return reject(p, accepted.error());
            }
            if (!accepted->is_boolean()) {
                return reject(p,
                              Error(ErrorCode::failed,
                                    std::string("get-cuid-state: type must be boolean, but is ") +
                                        accepted->type_name()));
            }
            if (!accepted->get<bool>()) {
                const auto issued = c.get_auth_token_request();
                if (!issued) {
                    return reject(p, issued.error());
                }
                token = issued->get<std::string>();
            }
        } else {
            if (!stored->is_string()) {
                return reject(p, Error(ErrorCode::failed,
                                       std::string("stored access token: type must be string, "
                                                   "but is ") +
                                           stored->type_name()));
            }
            token = stored->get<std::string>();
        }
        c.set_access_token(std::move(token));
        p.addResult(shared_from_this());
    });
}

QFuture<std::shared_ptr<Client>> Client::set_user_info() {
    return HttpRpc::execute<std::shared_ptr<Client>>([this](QPromise<std::shared_ptr<Client>>& p) {
        const auto sent = m_container->set_user_info_request();
        if (!sent) {
            return reject(p, sent.error());
        }
        p.addResult(shared_from_this());
    });
}

QFuture<camera::References> Client::get_camera_references() {
    return HttpRpc::execute<camera::References>([this](QPromise<camera::References>& p) {
        const auto result = m_container->get_request("get-camera-references", nullptr);
        if (!result) {
            return reject(p, result.error());
        }
        p.addResult(camera::References::from_json(*result));
    });
}

QFuture<std::vector<camera::ProfileInfo>> Client::get_camera_profile_list() {
    return HttpRpc::execute<
        std::vector<camera::ProfileInfo>>([this](QPromise<std::vector<camera::ProfileInfo>>& p) {
        const auto result = m_container->get_request("get-camera-profile-list", {{"all", true}});
        if (!result) {
            return reject(p, result.error());
        }
        p.addResult(read_records<camera::ProfileInfo>(*result, "get-camera-profile-list"));
    });
}

namespace {

QFuture<std::vector<common::profile::ProfileInfo>> film_list(impl::ClientContainer& container,
                                                             const char* method) {
    return HttpRpc::execute<std::vector<common::profile::ProfileInfo>>(
        [&container, method](QPromise<std::vector<common::profile::ProfileInfo>>& p) {
            const auto result = container.get_request(method, {{"all", true}});
            if (!result) {
                return reject(p, result.error());
            }
            p.addResult(read_records<common::profile::ProfileInfo>(*result, method));
        });
}

} // namespace

QFuture<std::vector<common::profile::ProfileInfo>> Client::get_film_profile_list() {
    return film_list(*m_container, "get-film-profile-list");
}

QFuture<std::vector<common::profile::ProfileInfo>> Client::get_print_profile_list() {
    return film_list(*m_container, "get-print-profile-list");
}

} // namespace morvanta::network
