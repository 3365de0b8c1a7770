/*
 * Signs in to the account service and keeps the outcome in two places: the transport, for the
 * requests that follow, and the user container, for later runs. create() loads the address, token
 * and e-mail from the container into a new transport. login() sends through that transport and
 * passes the reply to handle_response(), which sorts failures from success and runs the sign-in
 * step only on success. finished() then wraps the result in a future that is already complete,
 * since the work was done on the calling thread.
 */
#include "platform/rest_client.h"

#include <valijson/adapters/nlohmann_json_adapter.hpp>
#include <valijson/schema.hpp>
#include <valijson/schema_parser.hpp>
#include <valijson/validator.hpp>

#include <QPromise>

#include <stdexcept>

namespace morvanta::platform {
namespace {

constexpr const char* kUrlKey = "__REST_URL__";
constexpr const char* kTokenKey = "__REST_ACCESS_TOKEN__";
constexpr const char* kEmailKey = "__REST_EMAIL__";
constexpr const char* kModeKey = "__ACTIVATION_MODE__";

// What a sign-in reply must hold for the client to use it.
constexpr const char* kLoginReplySchema = R"({
    "type": "object",
    "required": ["success", "accessToken", "email"],
    "properties": {
        "success": {"type": "boolean", "enum": [true]},
        "accessToken": {"type": "string", "minLength": 1},
        "email": {"type": "string"}
    }
})";

// The parsed schema stays in a named local because the adapter refers to it without copying.
// Members beyond the three listed are accepted; an empty e-mail passes, an empty token does not.
bool matchesLoginSchema(const nlohmann::json& reply) {
    const nlohmann::json schemaDocument = nlohmann::json::parse(kLoginReplySchema);
    valijson::Schema schema;
    valijson::SchemaParser parser;
    valijson::adapters::NlohmannJsonAdapter schemaAdapter(schemaDocument);
    parser.populateSchema(schemaAdapter, schema);
    valijson::Validator validator;
    valijson::adapters::NlohmannJsonAdapter target(reply);
    return validator.validate(schema, target, nullptr);
}

// Takes a plain number, since a code sent by the service need not match an ErrorCode enumerator.
Error codeError(int code, std::string text) {
    return Error(std::error_code(code, ErrorCategory::instance()), std::move(text));
}

template <class T>
QFuture<T> finished(const expected<T>& result) {
    // A promise destroyed before finish() would leave its future cancelled, so both branches run
    // on to it. A stored exception is rethrown when the caller asks the future for its result.
    QPromise<T> promise;
    promise.start();
    if (result) {
        promise.addResult(*result);
    } else {
        promise.setException(RestClientError(result.error()));
    }
    promise.finish();
    return promise.future();
}

} // namespace

RestClient::RestClient(std::shared_ptr<UserHolder> user,
                       std::shared_ptr<RestClientContainer> transport, std::string v)
    : m_user(std::move(user))
    , m_transport(std::move(transport))
    , m_v(std::move(v)) {}

std::shared_ptr<RestClient> RestClient::create(const std::string& url,
                                               std::shared_ptr<UserHolder> user, std::string v,
                                               int timeoutSeconds, RestCipherKeys keys) {
    try {
        std::string address = resolve_rest_endpoint(url).url;
        // Turns a read error into an exception, so the first unreadable key ends create() with a
        // null client. A value that is not a string is no error; the key is just passed over.
        const auto read = [&](const char* key) {
            const auto value = user->get(key);
            if (!value) {
                throw std::runtime_error(value.error().message());
            }
            return *value;
        };
        if (const nlohmann::json stored = read(kUrlKey); stored.is_string()) {
            address = stored.get<std::string>();
        }
        // Resolved a second time so that the environment's address also wins over the stored one
        // just taken.
        address = resolve_rest_endpoint(address).url;
        auto transport = std::make_shared<RestClientContainer>(address, v, timeoutSeconds, keys);
        if (const nlohmann::json token = read(kTokenKey); token.is_string()) {
            transport->set_token(token.get<std::string>());
        }
        if (const nlohmann::json email = read(kEmailKey); email.is_string()) {
            transport->set_email(email.get<std::string>());
        }
        // The moves come last because `read` refers to `user` and the transport is built from `v`.
        return std::make_shared<RestClient>(std::move(user), std::move(transport), std::move(v));
    } catch (const std::exception&) {
        return nullptr;
    }
}

void RestClient::set_endpoint(const std::string& url, int mode) {
    m_transport->set_url(resolve_rest_endpoint(url).url);
    // Stores the address as given; saving the resolved one would make an override meant for one
    // run permanent.
    m_user->set(url, kUrlKey);
    m_user->set(mode, kModeKey);
}

QFuture<std::shared_ptr<RestClient>> RestClient::promise() {
    // Throws std::bad_weak_ptr unless a shared_ptr owns the client, as it does after create().
    return finished<std::shared_ptr<RestClient>>(shared_from_this());
}

expected<std::string> RestClient::handle_response(
    const expected<nlohmann::json>& reply, const std::string& errorText,
    const std::function<expected<std::string>(const nlohmann::json&)>& next) {
    if (!reply) {
        if (reply.error().code.value() == static_cast<int>(ErrorCode::authorization_failed)) {
            // Both copies go, so that neither this client nor a later one picks up the refused
            // token.
            m_user->set("", kTokenKey);
            m_transport->set_token("");
        }
        return unexpected(reply.error());
    }
    const nlohmann::json& body = *reply;
    // A "success" that is missing or not a boolean, such as the string "true", falls through to
    // the last return.
    if (body.is_object() && body.contains("success") && body["success"].is_boolean()) {
        if (body["success"].get<bool>()) {
            return next(body);
        }
        if (!body.contains("error") || !body["error"].is_object()) {
            return unexpected(Error(ErrorCode::failed, errorText));
        }
        const nlohmann::json& error = body["error"];
        // An error object of {"message": "Expired"} has no code, so it comes back as
        // unsuccessful_reply with the text "Expired".
        const int code = error.contains("code") && error["code"].is_number_integer()
                             ? error["code"].get<int>()
                             : static_cast<int>(ErrorCode::unsuccessful_reply);
        const std::string message = error.contains("message") && error["message"].is_string()
                                        ? error["message"].get<std::string>()
                                        : std::string();
        return unexpected(codeError(code, message));
    }
    return unexpected(
        Error(ErrorCode::unsuccessful_reply, errorText + " - not a successful response"));
}

QFuture<std::string> RestClient::login() {
    const auto reply = m_transport->send_request("login", nullptr);
    // The lambda may capture `this` because handle_response() runs it before returning and does
    // not keep it.
    return finished<std::string>(handle_response(
        reply, "Login error...", [this](const nlohmann::json& body) -> expected<std::string> {
            bool valid = false;
            try {
                valid = matchesLoginSchema(body);
            } catch (const std::exception&) {
                // A throw from the schema library counts as a mismatch, so the caller gets a
                // rejected future instead of an exception.
                valid = false;
            }
            if (!valid) {
                return unexpected(Error(ErrorCode::unsuccessful_reply, "Could not login"));
            }
            // The schema check has settled that both members exist and are strings, so these reads
            // cannot fail on type.
            const std::string token = body["accessToken"].get<std::string>();
            const std::string email = body["email"].get<std::string>();
            m_transport->set_token(token);
            m_transport->set_email(email);
            // A read-only container keeps its old values; the sign-in still holds.
            m_user->set(token, kTokenKey);
            m_user->set(email, kEmailKey);
            return token;
        }));
}

} // namespace morvanta::platform
