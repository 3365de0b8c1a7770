// The service program as a newcomer runs it: a catalogue from the fixture generator, the
// program started as a child on a free port, and the client signing in and listing against it.
#include "tests/updater/engine/service_fixture.h"

#include <QCoreApplication>
#include <QProcess>

namespace {

using ServiceProgram = morvanta::test::ServiceTest;

// A plain TEST without the fixture: neither call gets as far as needing a catalogue or a data
// folder.
TEST(ServiceProgramHelp, TellsHowToServeAFixtureCatalogue) {
    QProcess program;
    program.start(MORVANTA_PROFILE_SERVICE, {"--help"});
    // An exit code means something only once the process has ended, so a timeout stops the test
    // here.
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitCode(), 0);
    const std::string help = program.readAllStandardOutput().toStdString();
    EXPECT_NE(help.find("make_profile_catalogue /tmp/catalogue"), std::string::npos) << help;
    EXPECT_NE(help.find("--catalogue DIR"), std::string::npos) << help;
    EXPECT_NE(help.find("--write-ca FILE"), std::string::npos) << help;

    // The same QProcess can be started again because its first run has finished. An option without
    // its value is a usage error and ends with status 2, unlike the help's 0.
    program.start(MORVANTA_PROFILE_SERVICE, {"--port"});
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitCode(), 2);
}

// Uses the fixture for its folder, ca_file() and value() but never calls service(): the service
// here is a child process, which writes the authority file itself.
TEST_F(ServiceProgram, ServesTheGeneratorsCatalogue) {
    const std::string catalogue = (m_folder / "generated").string();
    QProcess generator;
    generator.start(MORVANTA_MAKE_PROFILE_CATALOGUE, {QString::fromStdString(catalogue)});
    ASSERT_TRUE(generator.waitForFinished(30000));
    ASSERT_EQ(generator.exitCode(), 0) << generator.readAllStandardError().toStdString();

    // This local hides the fixture's service(). If an ASSERT below leaves the test early, the
    // QProcess destructor kills the child, so none is left running.
    QProcess service;
    service.start(MORVANTA_PROFILE_SERVICE, {"--catalogue", QString::fromStdString(catalogue),
                                             "--write-ca", QString::fromStdString(ca_file())});
    // Waiting for the first output replaces a fixed delay, and that line is the one place the test
    // learns the port from.
    ASSERT_TRUE(service.waitForReadyRead(10000)) << service.readAllStandardError().toStdString();
    // Without trimming, the line break would end up in the url cut out below.
    const std::string line = service.readLine().trimmed().toStdString();
    ASSERT_TRUE(line.starts_with("serving https://127.0.0.1:")) << line;
    const std::string url = line.substr(std::string("serving ").size());

    // Built directly because client() passes "second-id" where this test passes an empty string.
    auto client = morvanta::network::Client::create(
        url, morvanta::test::kContainer, morvanta::test::kKeyText, "StockUpdater", "", 10);
    client->container().set_ca_file(ca_file());
    // value() expects a future that is finished on return, so sign-in is over before the first
    // list is asked for.
    value(client->login(true));
    const auto films = value(client->get_film_profile_list());
    // An ASSERT, since films[0] on an empty list would be undefined behaviour; the at(0) calls
    // below throw instead.
    ASSERT_EQ(films.size(), 2u);
    EXPECT_EQ(films[0].id, "local-film-100");
    EXPECT_GT(films[0].file_size, 0u);
    EXPECT_EQ(value(client->get_camera_profile_list()).at(0).vendor_id, "localvendor");
    EXPECT_EQ(value(client->get_camera_references()).models.at(0).formats,
              std::vector<std::string>{"localraw"});

    // On Unix this sends SIGTERM. Its default action would count as a crash exit, so NormalExit
    // with code 0 shows that the program handles the signal and shuts down in order.
    service.terminate();
    ASSERT_TRUE(service.waitForFinished(10000));
    EXPECT_EQ(service.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(service.exitCode(), 0);
}

// The authority signs the server's certificate. The service gets the server's certificate and key,
// while the caller gets the authority's certificate alone and must be able to verify the service
// with it.
TEST_F(ServiceProgram, ServesWithAGivenCertificate) {
    const morvanta::tools::Credentials authority = morvanta::tools::make_authority("Given Test CA");
    const morvanta::tools::Credentials server = morvanta::tools::make_server_certificate(authority);
    server.write_certificate((m_folder / "server.pem").string());
    server.write_key((m_folder / "server.key").string());
    authority.write_certificate((m_folder / "given-ca.pem").string());
    std::ofstream(m_folder / "catalogue" / "catalogue.json") << R"({"film":[]})";

    morvanta::tools::ProfileService::Options options;
    options.catalogue_dir = (m_folder / "catalogue").string();
    options.certificate_file = (m_folder / "server.pem").string();
    options.key_file = (m_folder / "server.key").string();
    morvanta::tools::ProfileService given(options);
    given.start();
    // With a given certificate the service makes no authority of its own and has none to hand out.
    EXPECT_TRUE(given.authority_pem().empty());
    // Calls without a Client, so no identity is added to the empty parameters. A failed TLS
    // handshake would leave the reply without a value; a refusal by the service arrives as a value
    // with an "error" object.
    const auto reply = morvanta::network::HttpRpc::call(given.rpc_url(), "get-film-profile-list",
                                                        nlohmann::json::object(), 0, 10,
                                                        (m_folder / "given-ca.pem").string());
    ASSERT_TRUE(reply.has_value()) << reply.error().message();
    EXPECT_EQ((*reply)["error"]["code"], -32602); // no identity: refused, but over trusted TLS

    // A certificate without its key is refused in the constructor, before start() could open a
    // port.
    options.key_file.clear();
    EXPECT_THROW(morvanta::tools::ProfileService{options}, std::runtime_error);
}

} // namespace
