/*
 * Stores and loads one window rectangle per site name as a 16-byte file. The file holds four
 * little-endian signed 32-bit integers in the order left, top, right, bottom. Both read and write
 * reject names containing a slash and build the path through _placementFile, so they agree on
 * where the file lives.
 */
#include "app/placement.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "runtime/workdir.h"

namespace wl {
namespace {

// The folder is $XDG_CONFIG_HOME/Brume when that variable is set and non-empty, otherwise
// $HOME/.config/Brume; with HOME unset or empty it becomes /tmp/.config/Brume.
std::string brumeFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg) return std::string(xdg) + "/Brume";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/.config/Brume";
}

// Little-endian, as the file was always written.
void put(unsigned char* p, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  // Byte k takes bits 8k to 8k+7, so 258 is written as 02 01 00 00 and -1 as ff ff ff ff.
  for (int k = 0; k < 4; ++k) p[k] = static_cast<unsigned char>(u >> (8 * k));
}

std::int32_t get(const unsigned char* p) {
  std::uint32_t u = 0;
  for (int k = 0; k < 4; ++k) u |= static_cast<std::uint32_t>(p[k]) << (8 * k);
  // The bytes are assembled unsigned and then cast back, so ff ff ff ff reads as -1.
  return static_cast<std::int32_t>(u);
}

}  // namespace

std::string _placementFile(const std::string& siteName) {
  return brumeFolder() + "/webloomPro.window." + siteName;
}

bool _placementRead(const std::string& siteName, WindowRect* rect) {
  if (siteName.find('/') != std::string::npos) return false;
  std::ifstream in(_rtFsPath(_placementFile(siteName)), std::ios::binary);
  if (!in) return false;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Any other length, including an empty or truncated file, leaves *rect untouched.
  if (bytes.size() != 16) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  *rect = {get(p), get(p + 4), get(p + 8), get(p + 12)};
  return true;
}

Code _placementWrite(const std::string& siteName, const WindowRect& rect) {
  // The name becomes part of a file name: it must not lead elsewhere.
  if (siteName.find('/') != std::string::npos) return kErrBadInput;
  std::error_code ec;
  // A failure here is ignored; if the folder is still missing, the open below fails and the stream
  // state yields kErrFileIo.
  std::filesystem::create_directories(_rtFsPath(brumeFolder()), ec);
  unsigned char bytes[16];
  put(bytes, rect.left);
  put(bytes + 4, rect.top);
  put(bytes + 8, rect.right);
  put(bytes + 12, rect.bottom);
  std::ofstream out(_rtFsPath(_placementFile(siteName)), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes), sizeof bytes);
  // Closing flushes, so the check below also covers the write reaching the file.
  out.close();
  return out ? kOk : kErrFileIo;
}

}  // namespace wl
