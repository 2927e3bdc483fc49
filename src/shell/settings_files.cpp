// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/settings_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "record/sjis.h"
#include "record/state_packet.h"

namespace tarvik::settings {
namespace {

// Every line written ends in CR LF. The readers also take a bare LF, because they strip one
// trailing '\r' per line.
constexpr std::string_view kLineEnd = "\r\n";

// A file that opens but is empty gives an empty string, not nullopt.
std::optional<std::string> read_all(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Only badbit counts as a read error, because reaching the end of the file is the normal way the
  // copy stops.
  if (in.bad()) return std::nullopt;
  return bytes;
}

// Compares bytes directly, so CP932 bytes above 0x7F are never taken for blanks.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// A value stays on its own line: a line break inside it would shift every
// value after it.
void append_line(std::string& out, std::string_view value) {
  // For example, "ab\ncd" is written as "ab cd\r\n".
  for (char c : value) out += (c == '\r' || c == '\n') ? ' ' : c;
  out += kLineEnd;
}

// write may take fewer bytes than asked, so the loop goes on from where it stopped. A write cut
// short by a signal is retried.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::string clip_name(std::string_view cp932) { return std::string(sjis::truncate(cp932, kNameMax)); }

// Example: "  太郎 x" skips the two leading blanks and stops at the blank after 太郎, giving 太郎
// clipped to kNameMax bytes. Text of blanks alone gives an empty string.
std::string first_word(std::string_view cp932) {
  std::size_t begin = 0;
  while (begin < cp932.size() && is_blank(cp932[begin])) ++begin;
  std::size_t end = begin;
  while (end < cp932.size() && !is_blank(cp932[end])) ++end;
  return clip_name(cp932.substr(begin, end - begin));
}

std::optional<std::string> load_name(const std::filesystem::path& file) {
  auto bytes = read_all(file);
  if (!bytes) return std::nullopt;
  std::string word = first_word(*bytes);
  // A file holding only blanks counts as no name, so the default stays.
  if (word.empty()) return std::nullopt;
  return word;
}

bool save_name(const std::filesystem::path& file, std::string_view cp932_name) {
  std::string out;
  append_line(out, clip_name(cp932_name));
  return replace_file(file, out);
}

bool load_links(const std::filesystem::path& file, Links& links) {
  auto bytes = read_all(file);
  if (!bytes) return false;
  std::string_view rest = *bytes;
  // Reads one line without its line end; false once the file has ended.
  auto next_line = [&rest](std::string& into) {
    if (rest.empty()) return false;
    std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    // A last line without a line end is still read. A file ending in "\r\n" leaves rest empty, so
    // no empty line follows it.
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    into.assign(line);
    return true;
  };
  // A file of three lines fills link 1's title and address and link 2's title. Every field after
  // that keeps what it held. An empty file still returns true.
  for (std::size_t i = 0; i < kLinkCount; ++i) {
    if (!next_line(links.title[i])) break;
    if (!next_line(links.address[i])) break;
  }
  return true;
}

bool save_links(const std::filesystem::path& file, const Links& links) {
  std::string out;
  for (std::size_t i = 0; i < kLinkCount; ++i) {
    append_line(out, links.title[i]);
    append_line(out, links.address[i]);
  }
  return replace_file(file, out);
}

std::optional<bool> load_port_mapping(const std::filesystem::path& file) {
  auto bytes = read_all(file);
  if (!bytes) return std::nullopt;
  std::string_view rest = *bytes;
  while (!rest.empty() && is_blank(rest.front())) rest.remove_prefix(1);
  while (!rest.empty() && is_blank(rest.back())) rest.remove_suffix(1);
  // Matched exactly after the blanks are trimmed, so "ON" or "yes" give nullopt.
  if (rest == "on") return true;
  if (rest == "off") return false;
  return std::nullopt;
}

bool save_port_mapping(const std::filesystem::path& file, bool on) {
  std::string out;
  append_line(out, on ? "on" : "off");
  return replace_file(file, out);
}

namespace {

// Only bytes 0x20 to 0x7E pass, whether char is signed or not. A field must be 1 to kMaxRelayField
// bytes long.
bool relay_field_acceptable(std::string_view text) {
  return !text.empty() && text.size() <= kMaxRelayField &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= ' ' && c < 0x7F; });
}

bool relay_server_acceptable(const RelayServer& r) {
  // Port 0 is refused here, so a port line of "0" passes the digit check in load_relay_server and
  // still fails.
  return relay_field_acceptable(r.host) && r.host.find(' ') == std::string::npos && r.port != 0 &&
         (r.uses_secret ? r.user.empty() : relay_field_acceptable(r.user));
}

}  // namespace

std::optional<RelayServer> load_relay_server(const std::filesystem::path& file) {
  auto bytes = read_all(file);
  if (!bytes) return std::nullopt;
  std::vector<std::string_view> lines;
  std::string_view rest = *bytes;
  // "h\r\n80\r\nsecret\r\n" splits into exactly three lines. No empty fourth line follows the last
  // line end.
  while (!rest.empty()) {
    std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
  }
  if (lines.size() < 3) return std::nullopt;
  RelayServer r;
  r.host = lines[0];
  const std::string_view port = lines[1];
  // With at most five digits, std::stoul cannot overflow or throw. "65536" gets past this check
  // and is refused by the next one.
  if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  const unsigned long number = std::stoul(std::string(port));
  if (number > 65535) return std::nullopt;
  r.port = static_cast<std::uint16_t>(number);
  // An extra line after "secret", or after the user name, refuses the whole file.
  if (lines[2] == "secret" && lines.size() == 3) {
    r.uses_secret = true;
  } else if (lines[2] == "user" && lines.size() == 4) {
    r.user = lines[3];
  } else {
    return std::nullopt;
  }
  if (!relay_server_acceptable(r)) return std::nullopt;
  return r;
}

bool save_relay_server(const std::filesystem::path& file, const std::optional<RelayServer>& server) {
  if (!server) {
    std::error_code error;
    // Removing a file that does not exist sets no error, so clearing the relay when there is no
    // file succeeds.
    std::filesystem::remove(file, error);
    return !error;
  }
  // Refusing what load_relay_server would reject means that whatever is saved can be read back.
  if (!relay_server_acceptable(*server)) return false;
  std::string out;
  append_line(out, server->host);
  append_line(out, std::to_string(server->port));
  append_line(out, server->uses_secret ? "secret" : "user");
  if (!server->uses_secret) append_line(out, server->user);
  return replace_file(file, out, 0600);
}

bool replace_file(const std::filesystem::path& file, std::string_view bytes, mode_t mode) {
  // Atomic, so two calls running at once in this process get different temporary names.
  static std::atomic<unsigned> serial{0};
  // A hidden name beside the file, unique to this process and call.
  std::string temp_name = ".";
  temp_name += file.filename().string();
  temp_name += '.';
  temp_name += std::to_string(::getpid());
  temp_name += '.';
  temp_name += std::to_string(serial++);
  temp_name += ".tmp";
  const std::filesystem::path temp = file.parent_path() / temp_name;
  // O_EXCL fails on a leftover temporary file or a link instead of writing through it.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return false;
  // The contents reach the disk before the rename, so the name never points at a file only partly
  // written.
  bool ok = write_all(fd, bytes) && ::fsync(fd) == 0;
  // close runs even after a failed write, and a failed close also counts as failure.
  ok = (::close(fd) == 0) && ok;
  // The temporary file sits in the same directory as the target, so the rename replaces the old
  // file in one step.
  if (ok) ok = std::rename(temp.c_str(), file.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  // Make the rename itself survive a crash; the file is in place either way.
  const std::filesystem::path dir = file.has_parent_path() ? file.parent_path() : ".";
  // A failure to open or sync the directory is ignored. The new file is already in place.
  int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
  return true;
}

}  // namespace tarvik::settings
