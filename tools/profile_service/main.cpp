// morvanta-profile-service: the local profile service for tests, the demo and development.
#include "tools/profile_service/profile_service.h"

#include <csignal>
#include <cstring>
#include <iostream>
#include <string>

namespace {

// Printed to standard output by --help; usage() merely points to it on standard error.
constexpr const char* kHelp = R"(Usage: morvanta-profile-service --catalogue DIR [options]

Serves a profile catalogue over HTTPS on 127.0.0.1: the JSON-RPC methods of the updater's
profile service client at /v1/api (get-auth-token, get-cuid-state, set-user-info,
get-camera-references and the camera, film and print profile lists), each request's signature
checked, and the catalogue's LUT packages at /files/NAME for holders of a list signature.

Make a fixture catalogue and serve it:
  make_profile_catalogue /tmp/catalogue
  morvanta-profile-service --catalogue /tmp/catalogue --port 8443 --write-ca /tmp/service-ca.pem
Point the updater at it with error_string=https://127.0.0.1:8443/v1/api and trust
/tmp/service-ca.pem (curl --cacert, or the client's CA file).

Options:
  --catalogue DIR      folder with catalogue.json and files/ (required)
  --port N             port to listen on (default: a free one, printed at start)
  --certificate FILE   server certificate (PEM); with --key, in place of a certificate made
  --key FILE           the certificate's private key (PEM)
  --write-ca FILE      write the authority of the made certificate (PEM) to FILE
  --fail PATH          answer the URL path PATH (e.g. /files/film-1.mlut) with 404
  --cut PATH           answer PATH with a body cut off after half its announced length
  --stall PATH         answer PATH with half a body, then nothing until the client hangs up
  --generate N:BYTES   add film profiles bulk-0 ... bulk-N-1, real film packages padded to BYTES
  --bundle FILE        serve FILE as /raw_profiles.mvsbundle to account sign-ins' tokens
  --help               this text
Stops on SIGINT or SIGTERM.
)";

// Returns the exit status so that main can report and leave in one statement; 2 marks a bad
// command line, apart from the 1 of a service that failed.
int usage(const std::string& problem) {
    std::cerr << "morvanta-profile-service: " << problem << "\n"
              << "Try 'morvanta-profile-service --help'.\n";
    return 2;
}

} // namespace

// Reads the whole command line before a service exists, then builds it, arms it, starts it and
// waits for a signal. The exit status is 0 after --help or a signal.
int main(int argc, char** argv) {
    using morvanta::tools::ProfileService;
    ProfileService::Options options;
    // This and the faults wait in locals, since they become calls on the service rather than
    // fields of its options.
    std::string write_ca;
    std::vector<std::pair<std::string, ProfileService::Fault::Kind>> faults;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kHelp;
            return 0;
        }
        // --help is tested first because it takes no value. Any other argument in last place ends
        // here, known or not, hence the two readings in the message.
        if (i + 1 >= argc) {
            return usage("missing value or unknown option: " + arg);
        }
        // Steps over the value, so the loop moves on by pairs. A repeated option overwrites the
        // earlier one, while faults pile up.
        const std::string value = argv[++i];
        if (arg == "--catalogue") {
            options.catalogue_dir = value;
        } else if (arg == "--port") {
            try {
                options.port = std::stoi(value);
            } catch (const std::exception&) {
                return usage("--port takes a number");
            }
            // 0 passes and asks for a free port.
            if (options.port < 0 || options.port > 65535) {
                return usage("--port takes a number up to 65535");
            }
        } else if (arg == "--certificate") {
            options.certificate_file = value;
        } else if (arg == "--key") {
            options.key_file = value;
        } else if (arg == "--write-ca") {
            write_ca = value;
        } else if (arg == "--bundle") {
            options.bundle_file = value;
        } else if (arg == "--fail") {
            faults.emplace_back(value, ProfileService::Fault::Kind::not_found);
        } else if (arg == "--cut") {
            faults.emplace_back(value, ProfileService::Fault::Kind::cut_off);
        } else if (arg == "--stall") {
            faults.emplace_back(value, ProfileService::Fault::Kind::stall);
        } else if (arg == "--generate") {
            const auto colon = value.find(':');
            try {
                std::size_t used = 0;
                options.generated_count = std::stoi(value.substr(0, colon), &used);
                // "1000:4194304" gives 1000 packages of 4 MiB. Without a colon the size is empty,
                // std::stoul throws, and the catch below prints the usage line.
                const std::string size = colon == std::string::npos ? "" : value.substr(colon + 1);
                options.generated_size = std::stoul(size, &used);
                // "10:5MB" is refused here: the number ends after 1 of 3 characters. The limit
                // 256u << 20 is 268435456 bytes.
                if (used != size.size() || options.generated_count < 0 ||
                    options.generated_count > 100000 || options.generated_size > (256u << 20)) {
                    throw std::invalid_argument("range");
                }
            } catch (const std::exception&) {
                return usage("--generate takes COUNT:BYTES (up to 100000 packages of 256 MiB)");
            }
        } else {
            return usage("unknown option: " + arg);
        }
    }
    // Checked after the loop, as the options may come in any order.
    if (options.catalogue_dir.empty()) {
        return usage("--catalogue DIR is required");
    }

    // The signals are taken by sigwait below, never by a handler in the middle of a request.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Must come before the service starts its threads: they inherit this mask. A thread with the
    // signals unblocked could take one and end the process by its default action.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    try {
        ProfileService service(options);
        // Set before start(), so that the first request already meets them.
        for (const auto& [path, kind] : faults) {
            ProfileService::Fault fault;
            fault.kind = kind;
            service.set_fault(path, fault);
        }
        if (!write_ca.empty()) {
            // Written before the port is announced, so a program that waits for the "serving" line
            // finds the file in place. Throws when a certificate was given, which ends in status
            // 1.
            service.write_authority(write_ca);
        }
        service.start();
        // Printed after start(), when the URL has the real port; std::endl flushes it at once to a
        // reader on a pipe.
        std::cout << "serving " << service.rpc_url() << std::endl;
        int received = 0;
        // A signal that came during the start is still pending and ends this wait immediately.
        sigwait(&signals, &received);
        service.stop();
    } catch (const std::exception& error) {
        std::cerr << "morvanta-profile-service: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
