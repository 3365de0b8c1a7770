// The update check against a local HTTPS server with certificates made for the test.
#include "app/settings_store.h"
#include "app/update_check_service.h"
#include "tests/support/https_test_server.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSslCertificate>
#include <QTimer>

#include <gtest/gtest.h>

#include <vector>

namespace {

using morvanta::test::HttpsTestServer;
using morvanta::test::TestAuthority;

// Runs the update check against an HTTPS server on this machine and compares the states it emits.
// The helpers entry and feed write the JSON, serve makes it the server's answer, config names the
// authority to trust, and check waits in an event loop for the result. The application object must
// exist before any of that, so SetUp asks for it each time, but it is made once and kept. Its
// arguments are static because QCoreApplication goes on referring to them.
QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "update_check_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

// The number and the version are inserted as raw JSON, so a version brings its own quotes and the
// number may be a fraction. A null version leaves that key out.
QByteArray entry(const char* v, const char* version = "\"3.0.1\"", const char* os = "linux",
                 const char* appId = "com.morvanta.film", const char* type = "release") {
    return QByteArray("{\"appId\":\"") + appId + "\",\"os\":\"" + os + "\",\"releaseType\":\"" +
           type + "\",\"v\":" + v + (version ? QByteArray(",\"version\":") + version : "") + "}";
}

QByteArray feed(std::initializer_list<QByteArray> entries) {
    QByteArray body = "[";
    for (const QByteArray& e : entries) {
        // The body holds just the bracket, size 1, before the first entry, which therefore gets no
        // comma.
        body += (body.size() > 1 ? "," : "") + e;
    }
    return body + "]";
}

class UpdateCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        application();
        server = std::make_unique<HttpsTestServer>(ca);
    }

    // The authority passed in is the one the service trusts, which need not be the one that signed
    // the server's certificate. The server must already be running, since its port goes into the
    // address.
    UpdateCheckService::Config config(const TestAuthority& trusted) const {
        UpdateCheckService::Config c;
        c.feedUrl = QUrl(QString("https://127.0.0.1:%1/version-flat.json").arg(server->port()));
        // The baseline for the feeds below: 3000000 is the same release, 3000001 a newer one.
        c.currentVersion = 3000000;
        c.caCertificates = {QSslCertificate(QByteArray::fromStdString(trusted.pem()))};
        return c;
    }

    // Runs one check; the update states it emitted.
    std::vector<bool> check(UpdateCheckService& service) {
        std::vector<bool> states;
        // Kept so that it can be cut before returning: the lambda refers to the local list, while
        // the service lives on and may be checked again.
        const auto connection =
            QObject::connect(&service, &UpdateCheckService::updateStateChanged,
                             [&](bool available) { states.push_back(available); });
        QEventLoop loop;
        // Connected before the check starts, so its completion cannot be missed.
        QObject::connect(&service, &UpdateCheckService::checkCompleted, &loop, &QEventLoop::quit);
        // Ends the wait after ten seconds if no completion arrives; the states gathered until then
        // are returned.
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        service.checkForUpdates();
        loop.exec();
        QObject::disconnect(connection);
        return states;
    }

    // The feed the server answers with.
    void serve(const QByteArray& feedBody) {
        server->reply({200, "application/json", feedBody.toStdString()});
    }

    // Declared before the server that is built from it, and so destroyed after it.
    TestAuthority ca;
    std::unique_ptr<HttpsTestServer> server;
    SettingsStore store;
};

TEST_F(UpdateCheckTest, FeedsAndWhatTheyReport) {
    // Two rows are easy to misread. 3000001.5 is above the current 3000000 and still does not
    // count. In "the best has no name", 3000002 is the highest but lacks a version, and the check
    // reports nothing instead of falling back to 3000001.
    const struct {
        const char* what;
        QByteArray body;
        bool beta;
        std::vector<bool> states;
    } rows[] = {
        {"the same release", feed({entry("3000000")}), false, {}},
        {"a newer release", feed({entry("3000001")}), false, {true}},
        {"another os or app",
         feed({entry("4000000", "\"4\"", "windows"),
               entry("4000000", "\"4\"", "linux", "com.other.app")}),
         false,
         {}},
        {"beta not allowed",
         feed({entry("3000000"), entry("5000000", "\"5b\"", "linux", "com.morvanta.film", "beta")}),
         false,
         {}},
        {"beta allowed",
         feed({entry("3000000"), entry("5000000", "\"5b\"", "linux", "com.morvanta.film", "beta")}),
         true,
         {true}},
        {"fractional and zero never count", feed({entry("3000001.5"), entry("0")}), false, {}},
        {"a negative number is not newer", feed({entry("-1")}), false, {}},
        {"the best has no name", feed({entry("3000002", nullptr), entry("3000001")}), false, {}},
        {"an object body", QByteArray("{\"v\":4000000}"), false, {}},
        {"not JSON", QByteArray("<html>"), false, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        store.settings().system.checkForBetaUpdates = row.beta;
        // A new service for each row starts with no update found, so an empty list means that this
        // did not change.
        UpdateCheckService service(store, config(ca));
        serve(row.body);
        // The server and its counter are shared by all rows, so the count is compared with its
        // value before this check.
        const int served = server->served();
        EXPECT_EQ(check(service), row.states);
        EXPECT_EQ(server->served(), served + 1); // the answer came from the feed
    }
}

TEST_F(UpdateCheckTest, TheStateIsReportedOnlyWhenItChanges) {
    UpdateCheckService service(store, config(ca));
    serve(feed({entry("3000001")}));
    EXPECT_EQ(check(service), std::vector<bool>{true});
    // The same answer again emits nothing, while updateFound() still tells the standing result.
    EXPECT_EQ(check(service), std::vector<bool>{});
    EXPECT_TRUE(service.updateFound());
    // 2000000 is below the current 3000000, so the state falls back and that change is emitted.
    serve(feed({entry("2000000")}));
    EXPECT_EQ(check(service), std::vector<bool>{false});
    // An unreadable feed leaves the last answer.
    serve(feed({entry("3000001")}));
    // Brings the state back to true, so the unreadable feed that follows has an answer to
    // preserve.
    check(service);
    serve("garbage");
    check(service);
    EXPECT_TRUE(service.updateFound());
}

TEST_F(UpdateCheckTest, ACertificateFromAnotherAuthorityIsRefused) {
    // The service trusts only this authority, while the server's certificate comes from the
    // fixture's own.
    const TestAuthority stranger("Someone Else");
    UpdateCheckService service(store, config(stranger));
    serve(feed({entry("3000001")}));
    EXPECT_EQ(check(service), std::vector<bool>{});
    EXPECT_FALSE(service.updateFound());
    // The connection fails before a request is answered, so the newer release in the feed never
    // reaches the service.
    EXPECT_EQ(server->served(), 0);
}

TEST(UpdateCheck, OnlySafeFeedAddresses) {
    const struct {
        const char* url;
        bool accepted;
    } rows[] = {{"https://downloads.morvanta.com/version-flat.json", true},
                {"http://downloads.morvanta.com/version-flat.json", false},
                {"http://127.0.0.1:8080/version-flat.json", true},
                {"http://localhost/version-flat.json", true},
                {"ftp://downloads.morvanta.com/version-flat.json", false},
                {"file:///etc/passwd", false},
                {"not a url", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url);
        EXPECT_EQ(UpdateCheckService::acceptableFeedUrl(QUrl(row.url)), row.accepted);
    }
}

} // namespace
