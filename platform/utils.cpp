/*
 * The file-handling functions report system failures as values through std::error_code or the
 * stream state, and keep no state between calls. Base64 decoding looks each character up in a
 * table built at compile time. The log path lives in one string: init_log_file_path fills it
 * during static initialisation, and log_file_path hands out a reference to it.
 */
#include "platform/utils.h"

#include "platform/utf8.h"

#include <array>
#include <filesystem>
#include <system_error>
#include <utility>

namespace morvanta::utils {

std::string file_name(std::string_view path) {
    // Stored paths may hold backslashes; paths of this system use the native separator.
    const auto at = path.find_last_of(std::string_view("\\/"));
    // A path that ends in a separator gives an empty text.
    return std::string(at == std::string_view::npos ? path : path.substr(at + 1));
}

std::string file_stem(std::string_view name) {
    // Meant for a bare file name, since a dot in a folder's name would count too. "a.b.txt" gives
    // "a.b" and ".txt" gives an empty text.
    const auto at = name.rfind('.');
    return std::string(at == std::string_view::npos ? name : name.substr(0, at));
}

Error create_directories(const std::string& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error) {
        return Error(ErrorCode::failed, error.message());
    }
    return {};
}

ReplaceFailure replace_file(const std::string& target, const std::string& temporary,
                            std::string_view bytes) {
    std::error_code ignored;
    {
        utf8::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            return ReplaceFailure::open;
        }
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Closing flushes the buffer, so a late error such as a full disk shows in the stream
        // state before the rename can put a short file over the target.
        out.close();
        if (!out) {
            std::filesystem::remove(temporary, ignored);
            return ReplaceFailure::write;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, target, error);
    if (error) {
        std::filesystem::remove(temporary, ignored);
        return ReplaceFailure::rename;
    }
    return ReplaceFailure::none;
}

} // namespace morvanta::utils

namespace morvanta {

namespace {

constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kNotBase64 = -1;

constexpr std::array<int, 256> make_base64_table() {
    std::array<int, 256> table{};
    table.fill(kNotBase64);
    for (std::size_t i = 0; i < kBase64Alphabet.size(); ++i) {
        table[static_cast<unsigned char>(kBase64Alphabet[i])] = static_cast<int>(i);
    }
    return table;
}

constexpr std::array<int, 256> kBase64Table = make_base64_table();

std::string& log_path_storage() {
    // Built on first use, so it is constructed whichever static initialiser asks for it first.
    static std::string path;
    return path;
}

// The user library fixes its log path before main.
const bool kLogPathInitialised = (init_log_file_path(), true);

} // namespace

void base64_decode(std::string_view input, std::vector<std::uint8_t>& output) {
    output.clear();
    // Exact for unpadded input with a partial group: 7 characters reserve 1 * 3 + 2 = 5 bytes.
    output.reserve(input.size() / 4 * 3 + 2);
    std::uint32_t group = 0;
    int count = 0;
    for (const char c : input) {
        // Without the cast, a byte above 127 would be a negative index where char is signed.
        const int sextet = kBase64Table[static_cast<unsigned char>(c)];
        if (sextet == kNotBase64) {
            continue;
        }
        // Four characters fill 24 bits. "TWFu" is 19, 22, 5, 46, which makes 0x4D616E and the
        // bytes of "Man".
        group = (group << 6) | static_cast<std::uint32_t>(sextet);
        if (++count == 4) {
            output.push_back(static_cast<std::uint8_t>(group >> 16));
            output.push_back(static_cast<std::uint8_t>(group >> 8));
            output.push_back(static_cast<std::uint8_t>(group));
            group = 0;
            count = 0;
        }
    }
    // Two characters carry 12 bits and three carry 18; the surplus low 4 or 2 bits are dropped.
    // "TQ" is 19, 16, so 1232 >> 4 = 77, the letter "M".
    if (count == 2) {
        output.push_back(static_cast<std::uint8_t>(group >> 4));
    } else if (count == 3) {
        output.push_back(static_cast<std::uint8_t>(group >> 10));
        output.push_back(static_cast<std::uint8_t>(group >> 2));
    }
}

void init_log_file_path() {
    if (std::string configured = utf8::getenv("MORVANTA_LOGFILE"); !configured.empty()) {
        log_path_storage() = std::move(configured);
        return;
    }
    std::error_code error;
    std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) {
        folder = "/tmp";
    }
    log_path_storage() = (folder / "MorvantaPluginLog.txt").string();
}

const std::string& log_file_path() {
    (void)kLogPathInitialised;
    return log_path_storage();
}

} // namespace morvanta
