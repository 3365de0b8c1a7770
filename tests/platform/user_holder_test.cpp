// The container's preferences: MessagePack on disk, shared by every holder and both programs,
// replaced in one rename, owner-only, and never half-written.
#include "platform/user_holder.h"

#include "platform/profile_storage.h"
#include "profile_fixtures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;
using morvanta::platform::UserHolder;
using morvanta::test::read_bytes;
using morvanta::test::ScopedEnv;
using morvanta::test::TempDataRoot;
using morvanta::test::write_file;
using nlohmann::json;

constexpr const char* kId = "com.example.desk.v1";

// Expected file contents are built with the JSON library's own encoder, so tests can compare whole
// files byte for byte. The byte vector is copied into a string by its iterators because the
// encoding may hold zero bytes.
std::string msgpack(const json& document) {
    const auto bytes = json::to_msgpack(document);
    return {bytes.begin(), bytes.end()};
}

// The struct starts zeroed, so when stat fails the result is 0 and the comparisons with 0700 and
// 0600 fail instead of reading garbage. The mask drops the file type bits that st_mode also
// carries.
mode_t mode_of(const std::string& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

TEST(Preferences, AFreshRootGetsAnOwnerOnlyContainerAndTheFirstSetPersists) {
    const TempDataRoot root;
    UserHolder holder(kId, "", 0);
    EXPECT_EQ(holder.container_dir(), (root.path() / "morvanta" / kId).string());
    EXPECT_EQ(holder.preferences_path(), holder.container_dir() + "/preferences.json");
    EXPECT_TRUE(fs::is_directory(holder.container_dir()));
    EXPECT_EQ(mode_of(holder.container_dir()), 0700u);
    EXPECT_FALSE(holder.user_name().empty());

    // A key that was never stored is a successful result holding null, not an error. The ASSERT
    // keeps the dereference below from touching a failed result. Asking for a key must not create
    // the file either.
    const auto missing = holder.get("__REST_EMAIL__");
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->is_null());
    EXPECT_FALSE(fs::exists(holder.preferences_path()));

    // The value comes first and the key second. A code that converts to false means success.
    EXPECT_FALSE(holder.set("a@b.c", "__REST_EMAIL__").code);
    EXPECT_EQ(read_bytes(holder.preferences_path()), msgpack({{"__REST_EMAIL__", "a@b.c"}}));
    EXPECT_EQ(mode_of(holder.preferences_path()), 0600u);
    EXPECT_FALSE(holder.reload().code);
}

// Both holders exist before the first write, so a get that answered from what was loaded at
// construction would miss the other holder's value.
TEST(Preferences, TwoHoldersSeeEachOthersWrites) {
    const TempDataRoot root;
    UserHolder editor(kId, "", 0);
    UserHolder updater(kId, "", 0);
    ASSERT_FALSE(editor.set(json{{"nested", {1, 2}}}, "k").code);
    EXPECT_EQ(*updater.get("k"), (json{{"nested", {1, 2}}}));
    ASSERT_FALSE(updater.set(7, "other").code);
    EXPECT_EQ(*editor.get("other"), 7);
    // The updater's set of "other" must keep "k", which the editor wrote. A set that replaced the
    // file with only its own keys would lose it here.
    EXPECT_EQ(*editor.get("k"), (json{{"nested", {1, 2}}}));
}

TEST(Preferences, AnEmptyFileIsAnEmptyStore) {
    const TempDataRoot root;
    UserHolder holder(kId, "", 0);
    // Zero bytes are no complete MessagePack document, yet they count as a store without keys,
    // unlike the damaged contents that ACorruptFileIsReportedAndKept writes.
    write_file(holder.preferences_path(), "");
    EXPECT_TRUE(holder.get("k")->is_null());
    ASSERT_FALSE(holder.set(true, "k").code);
    EXPECT_EQ(read_bytes(holder.preferences_path()), msgpack({{"k", true}}));
}

TEST(Preferences, AReadOnlyHolderRefusesSetAndLeavesTheFile) {
    const TempDataRoot root;
    UserHolder writer(kId, "", 0);
    ASSERT_FALSE(writer.set("token", "__REST_ACCESS_TOKEN__").code);
    const std::string before = read_bytes(writer.preferences_path());

    UserHolder reader(kId, "", UserHolder::kReadOnlyPreferences);
    // The new value differs from the stored one, so a write that slipped through would show in the
    // byte comparison below.
    const auto refused = reader.set("other", "__REST_ACCESS_TOKEN__");
    EXPECT_EQ(refused.code.value(), 604);
    EXPECT_EQ(refused.message(), "Preference db is read only");
    EXPECT_EQ(read_bytes(writer.preferences_path()), before);
    EXPECT_EQ(*reader.get("__REST_ACCESS_TOKEN__"), "token");
}

TEST(Preferences, ACorruptFileIsReportedAndKept) {
    const TempDataRoot root;
    UserHolder holder(kId, "", 0);
    // 0xc1 is the one lead byte that MessagePack leaves unused, so decoding has to stop at the
    // first byte.
    const std::string garbage = "\xc1\xff not msgpack";
    // 70,000 one-element arrays inside each other overflowed the decoder's stack.
    const std::string deep = std::string(70000, '\x91') + "\xc0";
    // The encoding of {"k": 1} is four bytes: map header, string header, 'k' and 1. The first
    // three alone lack the value, and a fifth byte leaves something over after a whole document.
    // Both count as corrupt, so a decoder that stops at the first complete value is not enough.
    for (const std::string& bytes :
         {garbage, msgpack({{"k", 1}}).substr(0, 3), msgpack({{"k", 1}}) + "\x01", deep}) {
        write_file(holder.preferences_path(), bytes);
        const auto got = holder.get("k");
        ASSERT_FALSE(got);
        // The code is the same 604 that a read-only holder returns from set, so the code alone
        // does not tell the two cases apart.
        EXPECT_EQ(got.error().code.value(), 604);
        EXPECT_FALSE(got.error().message().empty());
        EXPECT_EQ(holder.set(2, "k").code.value(), 604);
        // With an undecodable file reload throws, while get and set hand back an error.
        EXPECT_ANY_THROW(holder.reload());
        EXPECT_EQ(read_bytes(holder.preferences_path()), bytes) << "a failed set writes nothing";
    }
    // A document that is not an object cannot take a key.
    write_file(holder.preferences_path(), msgpack(json::array({1, 2})));
    // The array decodes, so get finds no such key and returns null rather than an error. Only set
    // has to refuse.
    EXPECT_TRUE(holder.get("k")->is_null());
    EXPECT_EQ(holder.set(2, "k").code.value(), 604);
}

TEST(Preferences, LineEndsAreRepairedOnlyWhenTheFileDoesNotDecode) {
    const TempDataRoot root;
    UserHolder holder(kId, "", 0);
    // A value that holds CR CR LF itself decodes as it is and is never touched.
    const std::string intact = msgpack({{"k", "a\r\r\nb"}});
    write_file(holder.preferences_path(), intact);
    EXPECT_EQ(*holder.get("k"), "a\r\r\nb");
    EXPECT_EQ(read_bytes(holder.preferences_path()), intact);

    // What a text-mode writer once made of CR LF inside a value.
    const std::string good = msgpack({{"k", "a\r\nb"}});
    // The string header still says 4 bytes for "a\r\nb", but the value now takes 5. The decoder
    // reads "a\r\r\n" and finds 'b' left over, so decoding fails, and that failure is what starts
    // the repair.
    std::string damaged = good;
    damaged.replace(damaged.find("\r\n"), 2, "\r\r\n");
    write_file(holder.preferences_path(), damaged);
    // The read-only holder has to go first: the writable holder's get rewrites the file, and after
    // that there would be no damage left to read.
    UserHolder reader(kId, "", UserHolder::kReadOnlyPreferences);
    EXPECT_EQ(*reader.get("k"), "a\r\nb");
    EXPECT_EQ(read_bytes(holder.preferences_path()), damaged) << "a read-only holder never writes";
    EXPECT_EQ(*holder.get("k"), "a\r\nb");
    EXPECT_EQ(read_bytes(holder.preferences_path()), good) << "the repair persists";
}

TEST(Preferences, ThePreviousContainersPreferencesAreTakenOver) {
    const TempDataRoot root;
    const std::string old_file = (root.path() / "old.container" / "preferences.json").string();
    write_file(old_file, msgpack({{"__REST_URL__", "https://x.invalid"}}));

    // The second argument names the previous container. Its folder sits directly under the data
    // root here, without the "morvanta" level of the new one.
    const UserHolder moved(kId, "old.container", 0);
    EXPECT_EQ(*moved.get("__REST_URL__"), "https://x.invalid");
    EXPECT_TRUE(fs::exists(old_file));

    // Once the container has its own file, the old one is not read again.
    write_file(old_file, msgpack({{"__REST_URL__", "https://y.invalid"}}));
    const UserHolder again(kId, "old.container", 0);
    EXPECT_EQ(*again.get("__REST_URL__"), "https://x.invalid");

    // A damaged old file is left alone and nothing is copied.
    write_file(old_file, "\xc1 damaged");
    // A different id is needed because kId has its own file by now, and the old file would not be
    // looked at for it.
    const UserHolder fresh("com.example.other", "old.container", 0);
    EXPECT_FALSE(fs::exists(fresh.preferences_path()));
    EXPECT_EQ(read_bytes(old_file), "\xc1 damaged");
}

// A writer killed at any moment leaves a whole document: the old one or the new one.
TEST(Preferences, AKilledWriterLosesNothing) {
    const TempDataRoot root;
    UserHolder holder(kId, "", 0);
    const std::string pad(20000, 'p');
    // Stored before the first fork, so a child killed before its first set still leaves a document
    // to read, the one with n = 0.
    ASSERT_FALSE(holder.set(json{{"n", 0}, {"pad", pad}}, "doc").code);
    std::mt19937 random(12345);
    for (int run = 0; run < 50; ++run) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child loops until SIGKILL ends it, so it never returns into the test framework and
        // never runs the destructors of the objects it shares by copy with the parent.
        if (child == 0) {
            UserHolder writer(kId, "", 0);
            for (int n = 1;; ++n) {
                writer.set(json{{"n", n}, {"pad", pad + std::to_string(n)}}, "doc");
            }
        }
        ::usleep(std::uniform_int_distribution<unsigned>(0, 3000)(random));
        ::kill(child, SIGKILL);
        // Waiting for the child makes sure that no writer is running when the parent reads, and it
        // reaps the process before the next run.
        int status = 0;
        ::waitpid(child, &status, 0);

        const auto doc = holder.get("doc");
        ASSERT_TRUE(doc) << "run " << run << ": " << doc.error().message();
        const int n = doc->at("n").get<int>();
        // The suffix of pad ties it to n: 12 must come with pad + "12", so a mix of two documents
        // would show. The value of n itself is not predicted, because a child killed early leaves
        // the document of an earlier run.
        EXPECT_EQ(doc->at("pad"), n == 0 ? pad : pad + std::to_string(n)) << "run " << run;
    }
}

// A build's demo profiles are read only until the user's own folder holds films of that
// container (an update puts them there); from then on the user's folder is the one read.
TEST(ProfileRoot, TheDemoProfilesServeUntilTheUsersFolderHoldsItsOwnFilms) {
    using morvanta::platform::profile_container_root;
    const TempDataRoot root;
    const std::string own = root.path().string();
    const std::string demo = (root.path() / "demo").string();
    {
        const ScopedEnv profiles("MORVANTA_PROFILES_ROOT", demo.c_str());
        EXPECT_EQ(profile_container_root(kId), demo);
        // Preferences alone are no profiles of the user's.
        write_file(root.path() / "morvanta" / kId / "preferences.json", "");
        EXPECT_EQ(profile_container_root(kId), demo);
        write_file(root.path() / "morvanta" / kId /
                       morvanta::platform::film::ProfileStorage::kFileName,
                   "");
        // The film database is an empty file, so its presence decides and not its contents.
        EXPECT_EQ(profile_container_root(kId), own);
        // The choice is made per container: films under kId do not move another id away from the
        // demo root.
        EXPECT_EQ(profile_container_root("com.example.other"), demo);
    }
    // Outside the block the override is gone, and even a container without films resolves to the
    // user's own root.
    EXPECT_EQ(profile_container_root(kId), own);
    EXPECT_EQ(profile_container_root("com.example.other"), own);
}

} // namespace
