// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The files the program keeps between runs, in the current directory:
// name.det (the player's name), link.det (five link titles and addresses),
// portmap.det (whether the router's ports are opened: "on" or "off") and
// relay.det (the relay server, without its password or secret).
// CP932 bytes, one value per line, CR LF line ends. A file that is missing
// leaves the default, so older and newer versions read each other's files.
//
// Saving never empties the old file first: the new contents go to a
// temporary file beside it, which then replaces the old one in one rename,
// so a crash or a full disk leaves the old file as it was.
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarvik::settings {

inline constexpr const char* kNameFile = "name.det";
inline constexpr const char* kLinkFile = "link.det";
inline constexpr const char* kPortMapFile = "portmap.det";
inline constexpr const char* kRelayFile = "relay.det";
inline constexpr std::size_t kLinkCount = 5;

// Titles and addresses of the five links, CP932.
struct Links {
  std::array<std::string, kLinkCount> title;
  std::array<std::string, kLinkCount> address;
};

// The name as the lounge uses it: the first 14 bytes, cut so that no
// two-byte character is split.
std::string clip_name(std::string_view cp932);

// The first blank-delimited word of a text, clipped; empty when there is none.
std::string first_word(std::string_view cp932);

// The first whitespace-delimited word of the file, clipped. Nothing when the
// file cannot be read or holds no word.
std::optional<std::string> load_name(const std::filesystem::path& file);
// Writes the name and a line end. False when the file could not be replaced.
bool save_name(const std::filesystem::path& file, std::string_view cp932_name);

// Reads title and address lines, link 1 first, into links; the links the
// file does not reach keep what they held. False (links untouched) when the
// file cannot be read.
bool load_links(const std::filesystem::path& file, Links& links);
// Writes all ten lines. False when the file could not be replaced.
bool save_links(const std::filesystem::path& file, const Links& links);

// Whether ports are mapped on the router: nothing when the file cannot be
// read or says neither "on" nor "off" (the default then holds).
std::optional<bool> load_port_mapping(const std::filesystem::path& file);
bool save_port_mapping(const std::filesystem::path& file, bool on);

// The relay server as the file keeps it: where it is and how the player
// signs in there, but never the password or the shared secret, which are
// typed again in each run and held in memory only. All printable ASCII.
struct RelayServer {
  std::string host;  // a name or an address, IPv6 without brackets
  std::uint16_t port = 0;
  bool uses_secret = false;  // time-limited credentials from the server's shared secret
  std::string user;          // otherwise: the user name
  bool operator==(const RelayServer&) const = default;
};
inline constexpr std::size_t kMaxRelayField = 256;

// relay.det: "HOST\r\nPORT\r\nuser\r\nNAME\r\n" or "HOST\r\nPORT\r\nsecret\r\n".
// Nothing when the file cannot be read or holds anything else (an empty or
// overlong field, a port that is no number from 1 to 65535, a byte that is
// no printable ASCII).
std::optional<RelayServer> load_relay_server(const std::filesystem::path& file);
// Writes the file readable and writable by the user alone; nothing (no
// relay) removes it. False when the values are not what load_relay_server takes, or the
// file could not be replaced or removed.
bool save_relay_server(const std::filesystem::path& file, const std::optional<RelayServer>& server);

// Replaces file with bytes through a temporary file in the same directory.
// On failure the old file is untouched and no temporary is left behind.
// The new file has the given permissions (less the umask).
bool replace_file(const std::filesystem::path& file, std::string_view bytes, mode_t mode = 0666);

}  // namespace tarvik::settings
