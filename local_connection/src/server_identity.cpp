/*
 * Identifies the process at the other end of a local socket and judges whether its executable
 * carries the expected signer. queryPipePeerProcess uses getsockname to learn whether this side is
 * the server, then either describes the current process or reads the peer pid from SO_PEERCRED.
 * queryProcess turns a pid into a PeerProcess by parsing /proc/<pid>/stat and /proc/stat and
 * reading the /proc/<pid>/exe link. verifyPipeServer and collectPeerInfo both pass the image path
 * to a SignerLookup; the platform default here reports no signer for any file, so signature checks
 * through it fail.
 */
#include "quor/local_connection/server_identity.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

namespace quor::local_connection {

namespace {

constexpr std::int64_t kTicksPerSecond = 10'000'000;  // 100-nanosecond ticks

class UnsignedExecutables : public SignerLookup {
public:
    std::optional<std::u16string> signerName(const std::filesystem::path&) const override { return std::nullopt; }
};

std::optional<std::string> readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Only a stream error rejects the file; reaching end of file is the normal way the iterator
    // copy stops.
    if (in.bad()) return std::nullopt;
    return text;
}

// The executable of a process; empty when the link cannot be read (another
// user's process, a process that is gone).
std::filesystem::path executableOf(std::int64_t pid) {
    std::error_code error;
    std::filesystem::path target = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    if (error) return {};
    return target;
}

// Whether the socket's own end is the server's: the server's end is bound to
// the socket path, a client's is not.
std::optional<bool> ownEndIsServer(int socketFd) {
    sockaddr_un address{};
    socklen_t length = sizeof(address);
    if (::getsockname(socketFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::nullopt;
    if (address.sun_family != AF_UNIX) return std::nullopt;
    // A bound path makes sun_path non-empty; an unbound client end returns a length covering only
    // the family, so the first test yields false.
    return length > offsetof(sockaddr_un, sun_path) && address.sun_path[0] != '\0';
}

}  // namespace

SignerLookup::~SignerLookup() = default;

const SignerLookup& platformSignerLookup() {
    static const UnsignedExecutables lookup;
    return lookup;
}

const std::u16string& expectedSignerName() {
    static const std::u16string name = u"Quorvane Inc";
    return name;
}

namespace detail {

std::optional<std::uint64_t> startTicksFromStat(std::string_view statLine) {
    // The last ')' is used because the command name inside the parentheses may itself contain
    // spaces or ')'.
    const std::size_t close = statLine.rfind(')');
    if (close == std::string_view::npos) return std::nullopt;
    // After ") " come field 3 (state), 4, ...; the start time is field 22.
    std::string_view rest = statLine.substr(close + 1);
    // field starts at 2 so the first token after the name counts as 3; in "1 (init) S 0 ...", S is
    // field 3.
    int field = 2;
    while (!rest.empty()) {
        const std::size_t begin = rest.find_first_not_of(' ');
        if (begin == std::string_view::npos) break;
        rest.remove_prefix(begin);
        const std::size_t end = std::min(rest.find(' '), rest.size());
        const std::string_view token = rest.substr(0, end);
        rest.remove_prefix(end);
        if (++field == 22) {
            std::uint64_t value = 0;
            const auto [next, error] = std::from_chars(token.data(), token.data() + token.size(), value);
            // A token with trailing non-digits, or a value beyond uint64, yields nullopt instead
            // of a partial number.
            if (error != std::errc() || next != token.data() + token.size()) return std::nullopt;
            return value;
        }
    }
    return std::nullopt;
}

std::optional<std::int64_t> bootTimeFromProcStat(std::string_view procStat) {
    std::size_t lineStart = 0;
    while (lineStart < procStat.size()) {
        std::size_t lineEnd = procStat.find('\n', lineStart);
        if (lineEnd == std::string_view::npos) lineEnd = procStat.size();
        std::string_view line = procStat.substr(lineStart, lineEnd - lineStart);
        // Only a line that begins exactly with "btime " matches; a last line with no newline is
        // still examined.
        if (line.substr(0, 6) == "btime ") {
            line.remove_prefix(6);
            std::int64_t value = 0;
            const auto [next, error] = std::from_chars(line.data(), line.data() + line.size(), value);
            if (error != std::errc() || value < 0) return std::nullopt;
            return value;
        }
        lineStart = lineEnd + 1;
    }
    return std::nullopt;
}

std::optional<PeerProcess> queryProcess(std::int64_t pid) {
    // Pids outside 1..0xFFFFFFFF are refused before any file is opened, so the cast to uint32
    // below keeps the value whole.
    if (pid <= 0 || pid > 0xFFFFFFFFll) return std::nullopt;
    const std::optional<std::string> stat = readWholeFile("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return std::nullopt;
    const std::optional<std::uint64_t> startTicks = startTicksFromStat(*stat);
    const std::optional<std::string> procStat = readWholeFile("/proc/stat");
    const std::optional<std::int64_t> bootTime = procStat ? bootTimeFromProcStat(*procStat) : std::nullopt;
    // _SC_CLK_TCK gives the unit of the stat start time; a non-positive result would make the
    // divisions below meaningless.
    const long clockTicks = ::sysconf(_SC_CLK_TCK);
    if (!startTicks || !bootTime || clockTicks <= 0) return std::nullopt;

    PeerProcess process;
    process.processId = static_cast<std::uint32_t>(pid);
    // Example: with 100 ticks per second, startTicks 12345 and btime 1000, seconds is 123 and
    // fraction 45, so creationTime is 1123 * 10^7 + 45 * 10^7 / 100 = 11234500000.
    const std::uint64_t seconds = *startTicks / static_cast<std::uint64_t>(clockTicks);
    const std::uint64_t fraction = *startTicks % static_cast<std::uint64_t>(clockTicks);
    process.creationTime = (*bootTime + static_cast<std::int64_t>(seconds)) * kTicksPerSecond +
                           static_cast<std::int64_t>(fraction) * kTicksPerSecond / clockTicks;
    // An unreadable exe link leaves imagePath empty without failing the query; callers treat an
    // empty path as unsigned.
    process.imagePath = executableOf(pid);
    return process;
}

}  // namespace detail

std::optional<PeerProcess> queryPipePeerProcess(int socketFd, PipeEnd end) {
    // Any other value, such as one cast from an integer, is refused.
    if (end != PipeEnd::Client && end != PipeEnd::Server) return std::nullopt;
    const std::optional<bool> ownIsServer = ownEndIsServer(socketFd);
    if (!ownIsServer) return std::nullopt;
    // Asking for the end this socket holds describes the current process; asking for the other end
    // needs the kernel's peer credentials, so a server socket asked for PipeEnd::Client takes the
    // SO_PEERCRED branch.
    const bool askingForOwnEnd = (end == PipeEnd::Server) == *ownIsServer;
    if (askingForOwnEnd) return detail::queryProcess(::getpid());

    ucred credentials{};
    socklen_t length = sizeof(credentials);
    // A getsockopt error or a credential structure of the wrong size counts as failure.
    if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof(credentials))
        return std::nullopt;
    // A peer in another pid namespace shows as 0: nothing to look up.
    return detail::queryProcess(credentials.pid);
}

bool verifyPipeServer(std::int32_t verifyMode, int socketFd, PipeEnd end, const SignerLookup& signers) {
    // verifyMode is a raw integer so that values outside VerifyMode reach the default branch and
    // fail.
    switch (verifyMode) {
        case static_cast<std::int32_t>(VerifyMode::None):
            return true;
        case static_cast<std::int32_t>(VerifyMode::ServerSignature): {
            const std::optional<PeerProcess> peer = queryPipePeerProcess(socketFd, end);
            // Failing to find the peer or its executable counts as not verified.
            return peer && !peer->imagePath.empty() && isSignedByExpectedSigner(peer->imagePath, signers);
        }
        default:
            return false;
    }
}

PeerInfo collectPeerInfo(int socketFd, PipeEnd end, const SignerLookup& signers) {
    PeerInfo info;
    // When the peer cannot be identified, the PeerInfo stays default-constructed.
    if (const std::optional<PeerProcess> peer = queryPipePeerProcess(socketFd, end)) {
        info.processId = peer->processId;
        info.startTime = peer->creationTime;
        info.imagePath = peer->imagePath;
        info.isSigned = !peer->imagePath.empty() && isSignedByExpectedSigner(peer->imagePath, signers);
    }
    return info;
}

bool isSignedByExpectedSigner(const std::filesystem::path& executable, const SignerLookup& signers) {
    return verifyExecutableSigner(executable, expectedSignerName(), signers);
}

bool verifyExecutableSigner(const std::filesystem::path& executable, const std::u16string& expected,
                            const SignerLookup& signers) {
    const std::optional<std::u16string> signer = signers.signerName(executable);
    // A missing signer never matches; otherwise the names must be equal character for character.
    return signer && *signer == expected;
}

}  // namespace quor::local_connection
