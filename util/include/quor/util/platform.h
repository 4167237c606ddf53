#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <string>

namespace quor::util::platform {

// Identifier of a known folder of the user's shell, in the 128-bit layout
// the suite's callers use for it.
struct known_folder_id {
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    std::array<std::uint8_t, 8> data4;

    friend constexpr bool operator==(const known_folder_id&, const known_folder_id&) = default;
};

// The known folders this platform resolves.
namespace known_folder {
// {905E63B6-C1BF-494E-B29C-65B732D3D21A}: $QPYLON_PROGRAM_FILES, else /opt.
inline constexpr known_folder_id program_files{0x905E63B6, 0xC1BF, 0x494E,
                                               {0xB2, 0x9C, 0x65, 0xB7, 0x32, 0xD3, 0xD2, 0x1A}};
// {B4BFCC3A-DB2C-424C-B029-7FE99A87C641}: the XDG desktop directory
// (XDG_DESKTOP_DIR in $XDG_CONFIG_HOME/user-dirs.dirs), else $HOME/Desktop.
inline constexpr known_folder_id desktop{0xB4BFCC3A, 0xDB2C, 0x424C,
                                         {0xB0, 0x29, 0x7F, 0xE9, 0x9A, 0x87, 0xC6, 0x41}};
// {F1B32785-6FBA-4FCF-9D55-7B8E7F157091}: $XDG_DATA_HOME, else
// $HOME/.local/share.
inline constexpr known_folder_id local_app_data{0xF1B32785, 0x6FBA, 0x4FCF,
                                                {0x9D, 0x55, 0x7B, 0x8E, 0x7F, 0x15, 0x70, 0x91}};
}  // namespace known_folder

// The user whose folders are asked for.
struct user_token {
    uid_t uid;
};

// The UTF-8 path of a known folder, without a trailing '/'. `token` null (or
// naming the process's own user) asks for the process's own view, which
// honours its environment; another user's folders come from that user's home
// directory in the password database and that user's user-dirs.dirs.
// An unknown id or a folder that cannot be resolved gives the empty text and
// one warning in the log; nothing is thrown. The folder need not exist.
std::string get_known_folder_path(const known_folder_id& id, const user_token* token = nullptr);

}  // namespace quor::util::platform
