// The program build and its on-disk cache, in a temporary data root of this test process.
#include "core/states/hash.h"
#include "gpu/framework/embedded_program_source.h"
#include "gpu/framework/function.h"
#include "gpu/framework/gpu_library_cache.h"
#include "gpu/framework/shaders/embedded_program.h"
#include "gpu/opencl/context.h"
#include "gpu/opencl/gpu_device_cache.h"
#include "gpu/opencl/handle.h"
#include "gpu/opencl/impl_function.h"
#include "gpu/opencl/impl_gpu_library_cache.h"
#include "gpu/opencl/program_source.h"
#include "gpu/opencl/quirks.h"
#include "platform/data_paths.h"
#include "platform/file_lock.h"
#include "tests/core/states/log_lines.h"
#include "tests/gpu/support/gpu_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <span>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using morvanta::test::queue;

// Builds OpenCL programs against a cache folder of each test's own and checks when a text is
// built, loaded from its file or rebuilt. The usual path is to compile a text, change a cache file
// or the environment, and then ask has_cache() and create_program() again. Builds are told from
// loads by counting lines in the captured log, and files are taken apart by the offsets of their
// header. The embedded program is cached in parts, one file for each, so tests that damage a file
// pick the part of one kernel. The tests of the binary's layout work on bytes made by hand and
// need no device.
morvanta::opencl::Context view() {
    return morvanta::opencl::Context(static_cast<cl_command_queue>(const_cast<void*>(queue())));
}

std::string program_text() {
    std::string text;
    loadEmbeddedKernelSource(text);
    return text;
}

// The parts the cache builds the program's text in, balanced by its costs.
morvanta::impl::ProgramParts split_of(const std::string& text) {
    // The costs are those of the source that cache_of() hands to the cache. With others the text
    // could be divided elsewhere, and file names worked out from these parts would not be the ones
    // the cache writes. Only for texts that split() accepts, as its result is dereferenced
    // directly.
    return *morvanta::impl::GPULibraryCache::split(
        text, &morvanta::embedded_program_source()->build_costs);
}

// The cache of the program the editor carries.
morvanta::impl::GPULibraryCache cache_of(morvanta::opencl::Context& context) {
    return morvanta::impl::GPULibraryCache(context, morvanta::embedded_program_source());
}

// The kernel whose part the tests on one part's file look at.
constexpr const char* kPassKernel = "kernel_morvanta_pass";

std::string pass_part() {
    // The part is looked up by its kernel each time, because a change in the text or the costs can
    // move the kernel to another part number.
    const morvanta::impl::ProgramParts parts = split_of(program_text());
    return parts.text(parts.part_of(kPassKernel));
}

// A file that cannot be opened reads as an empty vector, just like an empty file.
std::vector<char> read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& path, const std::vector<char>& bytes) {
    // Replaces the whole file; the temporary stream closes at the end of the statement, so the
    // bytes are there for the next reader.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<long>(bytes.size()));
}

// Names without their folder, in the unspecified order of the directory iterator, so callers that
// compare lists sort them first. A missing folder throws.
std::vector<fs::path> entries(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        found.push_back(entry.path().filename());
    }
    return found;
}

// The header's fixed part, then the build identity, then the binary.
constexpr std::size_t kFixedHeader = 32;

// The last eight bytes of the fixed part, at offset 24, hold the identity's length in the
// machine's byte order. A length of 200 puts the binary at 32 + 200 = 232. The file must have at
// least the 32 fixed bytes.
std::size_t header_size(const std::vector<char>& file) {
    std::uint64_t identity = 0;
    std::memcpy(&identity, file.data() + 24, sizeof identity);
    return kFixedHeader + identity;
}

// Depends on the wording of the log line: if that changes, every count becomes zero, and tests
// that expect no build would pass without proving anything. A build of several parts logs a line
// for each.
std::size_t builds_logged(const morvanta::testing::LogLines& log) {
    const auto lines = log.lines();
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [](const auto& line) {
        return line.find("Built the OpenCL program from its text") != std::string::npos;
    }));
}

// An action that does not throw gives "no error", so the caller's comparison fails with a readable
// text. Exceptions not derived from std::exception pass through.
std::string message_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no error";
}

// Gives each test an empty data root with a random number in its name, so that test processes
// running side by side do not meet in one folder. The cache folder is asked from the path code
// rather than put together here, and the tests then look at its files directly.
class ProgramCache : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        m_root = fs::temp_directory_path() / ("morvanta-cache-" + std::to_string(random()));
        // Has to come before initDataPaths(), so that the cache folder read afterwards lies under
        // this root and not in the user's own data.
        setenv("MORVANTA_USER_LOCAL", m_root.c_str(), 1);
        morvanta::platform::initDataPaths();
        m_folder = morvanta::platform::gpuCacheDirPath();
        // A fatal failure in SetUp() skips the test's body, so no test runs on a null queue;
        // TearDown() still follows.
        ASSERT_NE(queue(), nullptr) << "no OpenCL device";
    }
    // Goes by the stored path and not by the variable, which a test may have pointed elsewhere.
    // Removing a root that was never created is no error.
    void TearDown() override { fs::remove_all(m_root); }

    fs::path m_root;
    fs::path m_folder;
};

TEST_F(ProgramCache, FileNameIsTextHashAndDeviceNameHash) {
    morvanta::opencl::Context context = view();
    morvanta::impl::GPULibraryCache cache = cache_of(context);
    // The buffer storage compiles the text with its option, and a chosen CPU variant makes
    // another program: that is the text hashed.
    const std::string storage =
        morvanta::opencl::texture_storage_option(morvanta::opencl::texture_storage(context.device));
    const std::string variant = morvanta::impl::GPULibraryCache::driver_variant();
    // Additions are joined with a newline, and an empty one adds nothing, not even the newline.
    // Text "t" with storage "S" and variant "V" is hashed as t, S and V on three lines; without a
    // storage option it is t and V.
    const auto keyed = [&](const std::string& text) {
        const std::string stored = storage.empty() ? text : text + "\n" + storage;
        return variant.empty() ? stored : stored + "\n" + variant;
    };
    // A text whose hash begins with a zero digit still gives 16 digits.
    std::string text;
    // The shift leaves the top four bits, which are the first hex digit. About one text in sixteen
    // has a zero there, so the search is short.
    for (int i = 0; (morvanta::fnv1a_64(keyed(text)) >> 60) != 0; ++i) {
        text = "text " + std::to_string(i);
    }
    const std::string name = cache.cache_file_name(text);
    EXPECT_EQ(name, morvanta::hash_to_hex(morvanta::fnv1a_64(keyed(text)), true) + "_" +
                        morvanta::hash_to_hex(morvanta::fnv1a_64(cache.device_name()), false));
    EXPECT_EQ(name.find('_'), 16u);
    EXPECT_EQ(name[0], '0');
    // Sixteen digits and the underscore put the device's hash at index 17. It is expected without
    // leading zeros, unlike the text's hash, which is padded to its full width.
    EXPECT_NE(name[17], '0');
}

TEST_F(ProgramCache, FirstBuildWritesOneFilePerPartAndAFreshCacheFindsThem) {
    const std::string text = program_text();
    morvanta::GPULibraryCache first(queue());
    EXPECT_FALSE(first.has_cache(text));
    // The wait shown meanwhile hears of every part once, in order.
    std::mutex lock;
    std::vector<std::pair<int, int>> reported;
    EXPECT_TRUE(first.compile(text, [&](morvanta::BuildProgress progress) {
        // The guard keeps the list whole on whichever thread a report arrives; the order of the
        // reports is compared below.
        const std::lock_guard guard(lock);
        EXPECT_TRUE(progress.program);
        reported.emplace_back(progress.done, progress.total);
    }));

    morvanta::opencl::Context context = view();
    morvanta::impl::GPULibraryCache cache = cache_of(context);
    const morvanta::impl::ProgramParts parts = split_of(text);
    ASSERT_GT(parts.count(), 1);
    std::vector<std::pair<int, int>> expected;
    // One report more than there are parts, because the first comes with nothing done: three parts
    // give 0, 1, 2 and 3 of 3.
    for (int done = 0; done <= parts.count(); ++done) {
        expected.emplace_back(done, parts.count());
    }
    EXPECT_EQ(reported, expected);
    std::vector<fs::path> names;
    for (int part = 0; part < parts.count(); ++part) {
        // Files are named after the text of a part, not after the whole program, so a change in
        // one part leaves the names of the others as they were.
        names.push_back(cache.cache_file_name(parts.text(part)));
        EXPECT_GT(fs::file_size(m_folder / names.back()), 0u) << part;
    }
    // Exactly the cache files: the temporaries they were written to are gone.
    std::vector<fs::path> found = entries(m_folder);
    // Neither the directory's order nor that of the parts says anything about the names, so both
    // lists are sorted before they are compared.
    std::sort(found.begin(), found.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(found, names);
    // Asks a new object, so the answer has to come from the files and not from anything the first
    // one holds.
    EXPECT_TRUE(morvanta::GPULibraryCache(queue()).has_cache(text));
    // One part gone is the whole program missing.
    fs::remove(m_folder / names.front());
    EXPECT_FALSE(morvanta::GPULibraryCache(queue()).has_cache(text));
}

// The first start builds every part once and caches those builds; the next program comes from
// the file.
TEST_F(ProgramCache, FirstStartBuildsOnceAndLaterOnesLoadTheBinary) {
    const std::string text = program_text();
    morvanta::opencl::Context context = view();
    morvanta::impl::GPULibraryCache cache = cache_of(context);
    const auto parts = static_cast<std::size_t>(split_of(text).count());
    // Only one kernel is asked for, yet the first round expects a build of every part. That is why
    // has_cache() holds for the whole text right after it.
    for (const std::size_t expected_builds : {parts, std::size_t{0}}) {
        // A new log in each round, so the second count does not include the builds of the first.
        morvanta::testing::LogLines log;
        const morvanta::opencl::ProgramHandle program =
            cache.create_program(text, "", "kernel_morvanta_pass");
        EXPECT_EQ(builds_logged(log), expected_builds);
        EXPECT_TRUE(cache.has_cache(text));
        cl_int status = CL_SUCCESS;
        // Creating the kernel shows that the program is built and usable for this device, which a
        // handle alone would not.
        const morvanta::opencl::KernelHandle kernel(
            clCreateKernel(program.get(), "kernel_morvanta_pass", &status));
        EXPECT_EQ(status, CL_SUCCESS);
    }
}

// Threads that need a program nobody has built yet (the start-up's cache build, a preview's
// first render) build it once; the others load what that build wrote.
TEST_F(ProgramCache, ThreadsNeedingOneUnbuiltProgramBuildItOnce) {
    const std::string text = "__kernel void kernel_tiny(__global float* out) { out[0] = 1.0f; }\n";
    morvanta::testing::LogLines log;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        // Each thread makes its own context view and cache object, so building once cannot rest on
        // a member they share. The index is captured by value because the loop goes on changing
        // it.
        threads.emplace_back([&text, i] {
            morvanta::opencl::Context context = view();
            morvanta::impl::GPULibraryCache cache = cache_of(context);
            // Mixes both ways in, since compile() and create_program() have to wait for each other
            // as well as for their own kind.
            if (i % 2 == 0) {
                EXPECT_TRUE(cache.create_program(text, "", "kernel_tiny"));
            } else {
                EXPECT_TRUE(cache.compile(text));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Counted after all joins, when no thread can still add a build.
    EXPECT_EQ(builds_logged(log), 1u);
}

// A process that builds holds the cache folder's turn: another one waits for it and then loads the
// file it wrote, rather than building the same program beside it (the driver's own cache does not
// survive two cold builds of one program at once).
TEST_F(ProgramCache, AProcessBuildingTheProgramIsWaitedForAndItsFileLoaded) {
    const std::string text = "__kernel void kernel_turns(__global float* out) { out[0] = 2.0f; }\n";
    morvanta::opencl::Context context = view();
    morvanta::impl::GPULibraryCache cache = cache_of(context);
    // A real build first, to have true bytes for the other process to write. Its file is then
    // removed, so this process finds none until the other one puts it back.
    ASSERT_TRUE(cache.compile(text));
    const std::string path = cache.cache_file_path(text);
    const std::vector<char> built = read_bytes(path);
    ASSERT_FALSE(built.empty());
    fs::remove(path);
    // Everything the child uses is made before the fork: it only makes system calls.
    const std::string lock_path = m_folder.string() + ".lock";
    // In the same folder as the final file, so the rename stays within one file system and the
    // file appears whole or not at all.
    const std::string temporary = path + ".other";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t other = ::fork();
    ASSERT_GE(other, 0);
    // After a fork the child has only the calling thread, and a lock that another thread held
    // stays locked there for good. Allocating or calling the driver could therefore hang, and
    // _exit() leaves without running the parent's exit handlers.
    if (other == 0) {
        const morvanta::utils::ExclusiveFileLock turn(lock_path);
        // The byte is sent only once the lock is held. The 300 ms after it give the parent time to
        // reach create_program() while the turn is still taken.
        const bool told = turn.held() && ::write(ready[1], "x", 1) == 1;
        ::usleep(300 * 1000);
        const int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Each step runs only if the one before it succeeded, so a short write is never renamed
        // into place and shows in the exit status instead.
        const bool wrote =
            out >= 0 &&
            ::write(out, built.data(), built.size()) == static_cast<ssize_t>(built.size()) &&
            ::close(out) == 0 && ::rename(temporary.c_str(), path.c_str()) == 0;
        ::_exit(told && wrote ? 0 : 1);
    }
    ::close(ready[1]);
    char byte = 0;
    // The parent has closed its own writing end, so if the child ends without sending, this read
    // returns 0 and does not block.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the other process did not take the turn";
    ::close(ready[0]);

    morvanta::testing::LogLines log;
    const morvanta::opencl::ProgramHandle program = cache.create_program(text, "", "kernel_turns");
    int status = -1;
    ASSERT_EQ(::waitpid(other, &status, 0), other);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(program);
    // No build means the program came from the other process's file, and the comparison below
    // shows that the file was not written over either.
    EXPECT_EQ(builds_logged(log), 0u);
    EXPECT_EQ(read_bytes(path), built);
}

// Any part of the build identity that differs from the file's makes a rebuild, which replaces
// the file; the file name alone (text and device name) would not tell a driver update apart.
TEST_F(ProgramCache, AChangedBuildIdentityIsRebuilt) {
    const std::string text = program_text();
    morvanta::opencl::Context context = view();
    morvanta::impl::GPULibraryCache cache = cache_of(context);
    ASSERT_TRUE(cache.compile(text));
    // Only this part's file is altered below, so each rebuild has to be a single build while the
    // other parts still load.
    const fs::path path = m_folder / cache.cache_file_name(pass_part());
    const std::vector<char> good = read_bytes(path);
    const std::string identity(good.begin() + kFixedHeader, good.begin() + header_size(good));
    ASSERT_EQ(identity, cache.build_identity(pass_part()));

    // Labels carry the newline before them so that they match at the start of a line and not
    // inside another field's value. The first line has none to match.
    for (const char* field :
         {"text ", "\noptions ", "\nplatform ", "\ndriver ", "\ndevice ", "\nvendor "}) {
        std::string changed = identity;
        const std::size_t at = changed.find(field);
        ASSERT_NE(at, std::string::npos) << field;
        // Goes between label and value, so a driver value "1.0" becomes "other 1.0" and the other
        // fields stay as they were.
        changed.insert(at + std::strlen(field), "other ");
        std::vector<char> file(good.begin(), good.begin() + kFixedHeader);
        // The stored length grows with the identity. Left as it was, it would put the start of the
        // binary in the wrong place, and the file could be refused for being malformed rather than
        // for the field under test.
        const std::uint64_t length = changed.size();
        std::memcpy(file.data() + 24, &length, sizeof length);
        file.insert(file.end(), changed.begin(), changed.end());
        file.insert(file.end(), good.begin() + header_size(good), good.end());
        write_bytes(path, file);
        EXPECT_FALSE(cache.has_cache(text)) << field;

        morvanta::testing::LogLines log;
        EXPECT_TRUE(cache.create_program(text, "", "kernel_morvanta_pass")) << field;
        EXPECT_EQ(builds_logged(log), 1u) << field;
        // The text is cached again because the rebuild replaced the altered file under the same
        // name.
        EXPECT_TRUE(cache.has_cache(text)) << field;
    }
}

// The CPU driver runs another instruction-set variant when its environment names one (its kernel
// library, which the device name does not carry): a binary built for one variant is never loaded
// under another, even from a file of the name the other looks for, and each keeps its own files.
TEST_F(ProgramCache, EachCpuVariantOfTheDriverKeepsItsOwnFile) {
    const std::string text = program_text();
    morvanta::opencl::Context context = view();
    morvanta::impl::GPULibraryCache cache = cache_of(context);
    ASSERT_TRUE(cache.compile(text));
    const morvanta::impl::ProgramParts parts = split_of(text);
    const std::string part = pass_part();
    const std::string built = cache.cache_file_name(part);
    const struct {
        const char* name;
        const char* value;
    } variants[] = {{"POCL_LLVM_CPU_NAME", "other-cpu"}, {"POCL_KERNELLIB_NAME", "other"}};
    for (const auto& variant : variants) {
        const char* before = std::getenv(variant.name);
        // Copied because setenv() may invalidate the pointer that getenv() returned; afterwards
        // the pointer only tells whether the variable was set.
        const std::string kept = before ? before : "";
        // Collected before the variable changes: cache_file_name() follows the environment of the
        // moment, so the same cache object gives other names afterwards.
        std::vector<fs::path> ours;
        for (int at = 0; at < parts.count(); ++at) {
            ours.push_back(m_folder / cache.cache_file_name(parts.text(at)));
        }
        setenv(variant.name, variant.value, 1);
        EXPECT_NE(cache.cache_file_name(part), built) << variant.name;
        EXPECT_FALSE(cache.has_cache(text)) << variant.name;
        // This variant's binaries under the other's names: still not the other's.
        std::vector<fs::path> theirs;
        for (int at = 0; at < parts.count(); ++at) {
            theirs.push_back(m_folder / cache.cache_file_name(parts.text(at)));
            // copy_file() throws if the target exists, so this also requires that no file of the
            // other variant's names is there yet.
            fs::copy_file(ours[static_cast<std::size_t>(at)], theirs.back());
        }
        // Names now match and the files are whole, so only the identity stored inside them can
        // give the difference away.
        EXPECT_FALSE(cache.has_cache(text)) << variant.name;
        // The old state is back before the checks below and the next variant. A variable that was
        // not set is removed, because an empty value is not the same as none to getenv().
        if (before) {
            setenv(variant.name, kept.c_str(), 1);
        } else {
            unsetenv(variant.name);
        }
        for (const fs::path& path : theirs) {
            fs::remove(path);
        }
        EXPECT_EQ(cache.cache_file_name(part), built) << variant.name;
        EXPECT_TRUE(cache.has_cache(text)) << variant.name;
    }
}

TEST_F(ProgramCache, BrokenCacheFilesAreDeletedAndRebuilt) {
    const std::string text = program_text();
    morvanta::opencl::Context context = view();
    morvanta::impl::GPULibraryCache cache = cache_of(context);
    ASSERT_TRUE(cache.compile(text));
    const fs::path path = m_folder / cache.cache_file_name(pass_part());
    const std::vector<char> good = read_bytes(path);

    struct Case {
        const char* name;
        std::vector<char> bytes;
    };
    std::vector<char> foreign(good.size());
    // A fixed seed, so the foreign bytes are the same in each run.
    std::mt19937 random(7);
    for (char& byte : foreign) {
        byte = static_cast<char>(random());
    }
    std::vector<char> flipped = good;
    // Hits the middle of the binary: with a header of 232 bytes in a file of 1232, that is byte
    // 232 + 500 = 732. The lengths in the header still agree, so only a check of the content can
    // notice it.
    flipped[header_size(good) + (good.size() - header_size(good)) / 2] ^= 0x10;
    const Case cases[] = {
        {"truncated", std::vector<char>(good.begin(), good.begin() + good.size() / 2)},
        {"one bit flipped in the binary", flipped},
        {"foreign", foreign},
        {"empty", {}},
        {"bare binary",
         std::vector<char>(good.begin() + static_cast<long>(header_size(good)), good.end())},
    };
    for (const Case& c : cases) {
        write_bytes(path, c.bytes);
        // A broken file must not surface as an error: the caller gets a working program, and the
        // file is replaced on the way.
        const morvanta::opencl::ProgramHandle program =
            cache.create_program(text, "", "kernel_morvanta_pass");
        EXPECT_TRUE(program) << c.name;
        cl_int status = CL_SUCCESS;
        const morvanta::opencl::KernelHandle kernel(
            clCreateKernel(program.get(), "kernel_morvanta_pass", &status));
        EXPECT_EQ(status, CL_SUCCESS) << c.name;
        // The driver's binary need not be the same size twice (it may hold kernels compiled
        // meanwhile), so check that a whole, well-formed file replaced the broken one.
        const std::vector<char> rebuilt = read_bytes(path);
        ASSERT_GT(rebuilt.size(), kFixedHeader) << c.name << ": the cache was not rebuilt";
        // The first eight bytes must be those of the intact file, so the replacement starts as a
        // cache file does.
        EXPECT_TRUE(std::equal(good.begin(), good.begin() + 8, rebuilt.begin())) << c.name;
        std::uint64_t length = 0;
        // Offset 8 holds the length of the binary, which has to be exactly what follows the
        // header. The identity's length is read from the rebuilt file itself.
        std::memcpy(&length, rebuilt.data() + 8, sizeof length);
        EXPECT_EQ(length, rebuilt.size() - header_size(rebuilt)) << c.name;
    }
}

// A driver binary of the known layout (version 9): header, program folder, the bitcode as the
// one root entry, then the kernels' records (here a stand-in tail).
std::vector<unsigned char> driver_binary() {
    std::vector<unsigned char> bytes;
    // Writes the lowest byte first whatever the machine's order, so append(9, 4) gives 9, 0, 0, 0.
    const auto append = [&](std::uint64_t value, int size) {
        for (int i = 0; i < size; ++i) {
            bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
        }
    };
    const auto append_text = [&](std::string_view text) {
        bytes.insert(bytes.end(), text.begin(), text.end());
    };
    // The length is given because a view made from the literal alone would stop at its zero byte
    // and shift all later offsets by one.
    append_text(std::string_view("poclbin\0", 8));
    append(0x00ed1684c2b7fb5aULL, 8);
    append(9, 4);
    append(2, 4);
    append(0x400000000ULL, 8);
    append(1, 4);
    append_text("KL/AGNEINPPMOBNFLBBJHHIOIHGNDANPNAEOKLPB");
    // The 40 characters and this zero take 41 bytes, offsets 36 to 76, so the root entry's size
    // starts at 77.
    bytes.push_back(0);
    const std::string_view content = "BC\xc0\xde bitcode";
    // The entry's size counts the name's length field, the 11 bytes of the name, the content's
    // length field and the content: 4 + 11 + 4 + 12 = 31.
    append(4 + 11 + 4 + content.size(), 8);
    append(11, 4);
    append_text("/program.bc");
    append(content.size(), 4);
    append_text(content);
    append_text("kernel records");
    return bytes;
}

TEST(DriverBinary, OnlyTheKnownLayoutIsLoadedWithoutItsBitcode) {
    const std::vector<unsigned char> good = driver_binary();
    const std::optional<std::vector<unsigned char>> lighter =
        morvanta::opencl::binary_without_bitcode(good);
    ASSERT_TRUE(lighter);
    // The size stays the same because the bitcode's bytes remain in place; what changes is the
    // folder's letters and the name of the file.
    ASSERT_EQ(lighter->size(), good.size());
    constexpr std::size_t kFolder = 36;
    // Behind the 41 bytes of the folder come the entry's size (8) and the name's length (4), so
    // the name starts at 89.
    constexpr std::size_t kName = 36 + 41 + 12;
    for (std::size_t i = 0; i < good.size(); ++i) {
        // Index 38 is the slash in the folder's name. It falls to the other branch, which wants it
        // unchanged, while the 39 letters around it must all differ and stay within A to P.
        if (i >= kFolder && i < kFolder + 40 && i != kFolder + 2) {
            EXPECT_NE((*lighter)[i], good[i]) << "the program folder keeps letter " << i;
            EXPECT_TRUE((*lighter)[i] >= 'A' && (*lighter)[i] <= 'P') << i;
        } else if (i < kName || i >= kName + 11) {
            EXPECT_EQ((*lighter)[i], good[i]) << "byte " << i << " changed";
        }
    }
    const std::string name(lighter->begin() + kName, lighter->begin() + kName + 11);
    EXPECT_NE(name, "/program.bc");

    struct Case {
        const char* name;
        std::size_t at;
        unsigned char value;
    };
    // Each row changes one byte of the good binary, so a refusal can only come from that field. In
    // the last row the second byte of the content's length turns 12 into 0x7f0c, or 32524, far
    // past the end of the data.
    const Case changed[] = {
        {"another magic", 0, 'x'},
        {"version 8", 16, 8},
        {"version 10", 16, 10},
        {"program-scope variables", 24, 2},
        {"no root entry", 32, 0},
        {"a folder of other letters", kFolder + 5, 'Z'},
        {"a folder without its slash", kFolder + 2, 'A'},
        {"a root entry of another size", kFolder + 41, 0},
        {"another first file", kName + 9, 'x'},
        {"bitcode longer than the binary", kName + 11 + 1, 0x7f},
    };
    for (const Case& c : changed) {
        std::vector<unsigned char> bytes = good;
        bytes[c.at] = c.value;
        EXPECT_FALSE(morvanta::opencl::binary_without_bitcode(bytes)) << c.name;
    }
    // Nothing at all, a cut at 40 within the folder's letters and one at 94 within the file's
    // name: a reader that trusted the fields would run past the end.
    for (const std::size_t length : {std::size_t{0}, std::size_t{40}, kName + 5}) {
        EXPECT_FALSE(morvanta::opencl::binary_without_bitcode(
            std::span<const unsigned char>(good.data(), length)))
            << "cut to " << length << " bytes";
    }
}

// The driver takes a binary of its cache without the bitcode, and its kernels run.
TEST_F(ProgramCache, ItsBinaryRunsWithoutItsBitcode) {
    const std::string text = "__kernel void kernel_tiny(__global float* out) { out[0] = 7.0f; }\n";
    morvanta::opencl::Context context = view();
    morvanta::impl::GPULibraryCache cache = cache_of(context);
    ASSERT_TRUE(cache.compile(text));
    const std::vector<fs::path> files = entries(m_folder);
    // So small a text makes a single part, which is why the only file in the folder must be its
    // binary.
    ASSERT_EQ(files.size(), 1u);
    const std::vector<char> file = read_bytes(m_folder / files.front());
    const std::span<const unsigned char> binary(
        reinterpret_cast<const unsigned char*>(file.data()) + header_size(file),
        file.size() - header_size(file));
    // The size is checked first so that the comparison does not read past a short binary. Other
    // drivers are skipped, since the layout is known for this one only.
    if (binary.size() < 8 || std::memcmp(binary.data(), "poclbin", 7) != 0) {
        GTEST_SKIP() << "the device's driver keeps binaries of its own layout";
    }
    const std::optional<std::vector<unsigned char>> lighter =
        morvanta::opencl::binary_without_bitcode(binary);
    ASSERT_TRUE(lighter) << "the driver's binary layout changed";
    const unsigned char* bytes = lighter->data();
    const std::size_t length = lighter->size();
    cl_int status = CL_SUCCESS;
    const morvanta::opencl::ProgramHandle program(clCreateProgramWithBinary(
        context.context, 1, &context.device, &length, &bytes, nullptr, &status));
    ASSERT_EQ(status, CL_SUCCESS);
    const std::string options = morvanta::opencl::build_options(context.device);
    // A program made from a binary also has to be built before kernels can be created from it.
    ASSERT_EQ(clBuildProgram(program.get(), 1, &context.device, options.c_str(), nullptr, nullptr),
              CL_SUCCESS);
    const morvanta::opencl::KernelHandle kernel(
        clCreateKernel(program.get(), "kernel_tiny", &status));
    ASSERT_EQ(status, CL_SUCCESS);
    cl_mem out =
        clCreateBuffer(context.context, CL_MEM_READ_WRITE, sizeof(float), nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    ASSERT_EQ(clSetKernelArg(kernel.get(), 0, sizeof out, &out), CL_SUCCESS);
    const std::size_t one = 1;
    ASSERT_EQ(clEnqueueNDRangeKernel(context.command_queue, kernel.get(), 1, nullptr, &one, &one, 0,
                                     nullptr, nullptr),
              CL_SUCCESS);
    float value = 0.0f;
    // The blocking read has filled the value by the time it returns, so the comparison below can
    // look at it at once.
    EXPECT_EQ(clEnqueueReadBuffer(context.command_queue, out, CL_TRUE, 0, sizeof value, &value, 0,
                                  nullptr, nullptr),
              CL_SUCCESS);
    EXPECT_EQ(value, 7.0f);
    // A bare cl_mem, unlike the program and kernel handles, so it is released by hand.
    clReleaseMemObject(out);
}

TEST_F(ProgramCache, UnwritableCacheFolderStillRunsKernels) {
    // Not even root can create files below /proc.
    setenv("MORVANTA_USER_LOCAL", "/proc/self/morvanta-unwritable", 1);
    // SetUp() has already set the paths, so they are set again to take up the changed variable;
    // the cache is made only after that.
    morvanta::platform::initDataPaths();
    const std::string text = program_text();
    morvanta::GPULibraryCache cache(queue());
    ::testing::internal::CaptureStdout();
    // False here means that nothing could be kept, not that the text does not build: a build error
    // throws instead.
    EXPECT_FALSE(cache.compile(text));
    EXPECT_FALSE(cache.has_cache(text));
    // Made with no file to load from, so the kernel has to come from a program built for this
    // process alone.
    morvanta::Function function(queue(), "kernel_morvanta_pass", true, "");
    ::testing::internal::GetCapturedStdout();
    EXPECT_GT(function.get_block_max_size(), 0u);
    EXPECT_FALSE(fs::exists(morvanta::platform::gpuCacheDirPath()));
}

TEST_F(ProgramCache, BuildFailuresCarryTheLog) {
    morvanta::opencl::Context context = view();
    morvanta::impl::GPULibraryCache cache = cache_of(context);
    const std::string broken = "__kernel void kernel_broken( {";
    morvanta::testing::LogLines log;
    const std::string compiled = message_of([&] { cache.compile(broken); });
    // Searching backwards from position 0 can match only at 0, so this asks whether the message
    // starts with the text.
    EXPECT_EQ(compiled.rfind("Unable to build OpenCL program from: ': \n[", 0), 0u) << compiled;
    EXPECT_NE(compiled.find("] "), std::string::npos);
    EXPECT_NE(compiled.find("error"), std::string::npos) << "no build log: " << compiled;
    // The call and its status go to the log, not into the text callers show.
    EXPECT_EQ(compiled.find("[clBuildProgram"), std::string::npos) << compiled;
    const auto lines = log.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("[clBuildProgram: CL_BUILD_PROGRAM_FAILURE]") != std::string::npos;
    }));

    const std::string created =
        message_of([&] { cache.create_program(broken, "", "kernel_broken"); });
    EXPECT_EQ(created.rfind("Unable to build OpenCL program from: '' on: kernel_broken: \n[", 0),
              0u)
        << created;
    // Neither failed build may leave a file behind, not even a temporary one.
    EXPECT_TRUE(entries(m_folder).empty());
}

TEST_F(ProgramCache, MissingKernelsAndSources) {
    const std::string missing = "kernel_that_does_not_exist";
    // A failed kernel is not kept: every Function of that name meets the real error.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // A new log for each attempt: one line in the second shows that the driver was asked again
        // and the failure not merely repeated from memory.
        morvanta::testing::LogLines log;
        EXPECT_EQ(message_of([&] { morvanta::Function(queue(), missing, false, ""); }),
                  "Unable to create kernel for: " + missing)
            << attempt;
        const auto lines = log.lines();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& line) {
                                    return line.find("[clCreateKernel: CL_INVALID_KERNEL_NAME]") !=
                                           std::string::npos;
                                }),
                  1)
            << attempt;
    }

    EXPECT_EQ(message_of([&] { morvanta::GPULibraryCache(queue()).has_cache(""); }),
              "could not find embedded opencl code for '' error: kernel source is not found");
    // The message names the source that was asked for, here the path handed to the Function.
    EXPECT_EQ(message_of([&] { morvanta::Function(queue(), "k", false, "no/such.cl"); }),
              "could not find embedded opencl code for 'no/such.cl' error: kernel source is not "
              "found");
}

// A second queue of the context takes the program and kernel object the first one made: no
// load, no build, no second file.
TEST_F(ProgramCache, QueuesOfOneContextShareTheProgramAndKernel) {
    morvanta::gpu_device_cache& registry = morvanta::gpu_device_cache::instance();
    const void* other = registry.get_default_command_queue();
    // With the same queue twice the test would prove nothing, and with different contexts there
    // would be nothing to share, so both are required first.
    ASSERT_NE(other, queue());
    ASSERT_EQ(
        view().context,
        morvanta::opencl::Context(static_cast<cl_command_queue>(const_cast<void*>(other))).context);
    const auto on = [](const void* q) {
        return morvanta::impl::Function(std::make_shared<morvanta::impl::Command>(q, true),
                                        "kernel_morvanta_pass", "",
                                        morvanta::embedded_program_source());
    };
    const morvanta::impl::Function first = on(queue());
    // Counted after the first function is made, so the files it may have written are already
    // included.
    const std::size_t files = entries(m_folder).size();
    morvanta::testing::LogLines log;
    const morvanta::impl::Function second = on(other);
    // Compares the kernel handles themselves: the second function holds the very object of the
    // first, not an equal one.
    EXPECT_EQ(second.kernel, first.kernel);
    EXPECT_EQ(builds_logged(log), 0u);
    EXPECT_EQ(entries(m_folder).size(), files);
    // The second queue was taken from the registry by this test, so it is handed back.
    registry.return_command_queue(other);
}

// A program comes with its cache folder: a Function of another program than the editor's builds
// that text and keeps its binary in that program's folder alone.
TEST_F(ProgramCache, AProgramHandedDownKeepsItsBinaryInItsOwnFolder) {
    const fs::path folder = m_root / "other_cache";
    fs::create_directories(folder);
    auto program = std::make_shared<morvanta::impl::ProgramSource>();
    program->text = "__kernel void kernel_handed_down(__global float* out) { out[0] = 3.0f; }\n";
    program->hash = morvanta::fnv1a_64(program->text);
    // Captures the path by value, because the shared program can be held by others after this
    // test's local variable is gone.
    program->cache_folder = [folder] { return folder.string(); };
    morvanta::testing::LogLines log;
    const morvanta::impl::Function function(
        std::make_shared<morvanta::impl::Command>(queue(), true), "kernel_handed_down", "",
        program);
    EXPECT_NE(function.kernel, nullptr);
    EXPECT_EQ(builds_logged(log), 1u);
    morvanta::opencl::Context context = view();
    // The name is asked from a cache of this same program, so it is the one the Function's build
    // should have used.
    const std::string name =
        morvanta::impl::GPULibraryCache(context, program).cache_file_name(program->text);
    // The whole list is compared, so a leftover temporary file or a second binary would fail it as
    // well.
    EXPECT_EQ(entries(folder), std::vector<fs::path>{name});
    EXPECT_FALSE(fs::exists(m_folder / name));
}

// Every kernel the product's sources name is in exactly one part, and that part's build holds
// it: the driver lists each part's kernels as the split names them.
TEST_F(ProgramCache, EveryKernelTheProductCreatesIsBuiltInExactlyOnePart) {
    const std::string text = program_text();
    morvanta::opencl::Context context = view();
    morvanta::impl::GPULibraryCache cache = cache_of(context);
    const morvanta::impl::ProgramParts parts = split_of(text);
    ASSERT_TRUE(cache.compile(text));
    // A multiset keeps duplicates: a kernel built in two parts counts 2, which a set would hide.
    std::multiset<std::string> built;
    for (int part = 0; part < parts.count(); ++part) {
        const std::vector<std::string> kernels = parts.kernels(part);
        ASSERT_FALSE(kernels.empty()) << part;
        // Naming a kernel selects the part that holds it, so the part's first kernel brings that
        // part's program.
        const morvanta::opencl::ProgramHandle program =
            cache.create_program(text, "", kernels.front());
        std::size_t size = 0;
        // The first call only asks for the size, the second fills a string of that size.
        clGetProgramInfo(program.get(), CL_PROGRAM_KERNEL_NAMES, 0, nullptr, &size);
        std::string names(size, '\0');
        clGetProgramInfo(program.get(), CL_PROGRAM_KERNEL_NAMES, size, names.data(), nullptr);
        // The driver's size includes the closing zero byte, which would otherwise stick to the
        // last name and make it compare unequal.
        names.resize(names.find('\0') == std::string::npos ? names.size() : names.find('\0'));
        std::set<std::string> listed;
        // Cuts the list at semicolons and skips empty pieces. For "a;b" it takes 0 to 1, goes on
        // at 2, takes up to the end at 3, and stops as 4 is past the size.
        for (std::size_t at = 0; at <= names.size();) {
            const std::size_t end = std::min(names.find(';', at), names.size());
            if (end > at) {
                listed.insert(names.substr(at, end - at));
            }
            at = end + 1;
        }
        EXPECT_EQ(listed, std::set<std::string>(kernels.begin(), kernels.end())) << part;
        built.insert(listed.begin(), listed.end());
    }
    // Matches a kernel name only when it fills a whole pair of quotes, so names put together at
    // run time are not found.
    const std::regex named("\"(kernel_[A-Za-z0-9_]+)\"");
    std::set<std::string> asked;
    // The tests' folder is not in the list, as its made-up kernels are not part of the program.
    for (const char* folder : {"app", "desk", "film", "gpu", "pipeline", "ui"}) {
        for (const auto& entry :
             fs::recursive_directory_iterator(fs::path(MVNT_SOURCE_DIR) / folder)) {
            const std::string extension = entry.path().extension().string();
            if (extension != ".cpp" && extension != ".h") {
                continue;
            }
            std::ifstream in(entry.path());
            const std::string source{std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>()};
            for (std::sregex_iterator it(source.begin(), source.end(), named), end; it != end;
                 ++it) {
                asked.insert((*it)[1]);
            }
        }
    }
    // Without this, a wrong source path with few names found would let the loop below pass having
    // checked next to nothing.
    ASSERT_GT(asked.size(), 50u) << "the product's sources were not found";
    // Named for the grain's 8-bit form, which nothing selects; the program has never had them.
    for (const char* unused :
         {"kernel_film_grain_generator_8bit", "kernel_film_grain_resampler_8bit"}) {
        asked.erase(unused);
    }
    for (const std::string& kernel : asked) {
        // A count of 0 means a kernel that the product names and no part builds, 2 one that was
        // put into two parts.
        EXPECT_EQ(built.count(kernel), 1u) << kernel;
    }
}

} // namespace
