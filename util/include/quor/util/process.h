#pragma once

#include <string>

namespace quor::util::process {

// Where the running executable's path comes from; replaceable for tests.
class IExecutablePathProvider {
public:
    virtual ~IExecutablePathProvider() = default;
    // The executable's full path; empty when it is not known.
    virtual std::wstring executable_path() const = 0;
};

// The running executable's path as the kernel reports it (/proc/self/exe,
// links resolved), of any length. A path that is not valid UTF-8 cannot be
// represented and gives the empty text and a warning.
class LinuxExecutablePathProvider : public IExecutablePathProvider {
public:
    std::wstring executable_path() const override;
};

// The folder of the executable that `provider` names, as UTF-8; empty when no
// path is known.
std::string get_executable_directory(const IExecutablePathProvider& provider);

}  // namespace quor::util::process
