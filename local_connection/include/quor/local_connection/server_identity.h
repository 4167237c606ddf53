#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "quor/local_connection/connection.h"

// Who is at the other end of a pipe socket, and whether to accept it.

namespace quor::local_connection {

// Which end of a pipe to ask about. On a Unix socket the server's end is the
// one bound to the socket path.
enum class PipeEnd : std::int32_t { Client = 0, Server = 1 };

struct PeerProcess {
    std::uint32_t processId = 0;
    // 100-nanosecond ticks since 1970-01-01 UTC.
    std::int64_t creationTime = 0;
    // Empty when the executable's path could not be read.
    std::filesystem::path imagePath;
};

// The values of LocalClientConfig::verifyMode; any other value refuses every server.
enum class VerifyMode : std::int32_t { None = 0, ServerSignature = 1 };

// Finds who signed an executable. Absent means unsigned, or a signature that
// does not verify.
class SignerLookup {
public:
    virtual ~SignerLookup();
    virtual std::optional<std::u16string> signerName(const std::filesystem::path& executable) const = 0;
};

// This platform has no code signatures on executables: every executable is
// reported unsigned.
const SignerLookup& platformSignerLookup();

// The only signer that the server check with VerifyMode::ServerSignature accepts.
const std::u16string& expectedSignerName();

// The process at `end` of the connected Unix socket `socketFd`: its pid
// (SO_PEERCRED for the far end), its start time (/proc/<pid>/stat and the
// boot time) and its executable (/proc/<pid>/exe, empty when unreadable).
// Nothing when the pid or the start time cannot be read, or `end` is no PipeEnd.
std::optional<PeerProcess> queryPipePeerProcess(int socketFd, PipeEnd end);

// The server check chosen by `verifyMode` (see VerifyMode).
bool verifyPipeServer(std::int32_t verifyMode, int socketFd, PipeEnd end,
                      const SignerLookup& signers = platformSignerLookup());

// The peer record of `end`; its description is left for the connection to build.
PeerInfo collectPeerInfo(int socketFd, PipeEnd end, const SignerLookup& signers = platformSignerLookup());

bool isSignedByExpectedSigner(const std::filesystem::path& executable,
                              const SignerLookup& signers = platformSignerLookup());

// True when `signers` names a signer for `executable` that equals `expected`
// in every UTF-16 code unit (case-sensitive, no trimming, no normalisation).
bool verifyExecutableSigner(const std::filesystem::path& executable, const std::u16string& expected,
                            const SignerLookup& signers = platformSignerLookup());

namespace detail {

// The process's start time in clock ticks after boot: field 22 of a
// /proc/<pid>/stat line, counted after the last ')' so that any command name
// (spaces and parentheses included) is skipped.
std::optional<std::uint64_t> startTicksFromStat(std::string_view statLine);

// The boot time in seconds since 1970 from the text of /proc/stat ("btime").
std::optional<std::int64_t> bootTimeFromProcStat(std::string_view procStat);

// queryPipePeerProcess for a known pid.
std::optional<PeerProcess> queryProcess(std::int64_t pid);

}  // namespace detail

}  // namespace quor::local_connection
