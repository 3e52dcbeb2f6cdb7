// Helpers shared by the native tests: temporary folders, files, commands,
// and SoftHSM2 tokens made per test.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kvtest {

using bytes = std::vector<uint8_t>;

// A temporary folder, removed with its contents when the object goes away.
struct TempDir {
  std::string path;
  TempDir();
  ~TempDir();
  std::string file(const std::string &name) const { return path + "/" + name; }
};

bytes read_file(const std::string &path);
void write_file(const std::string &path, const bytes &data);
void write_file(const std::string &path, const std::string &text);
std::string text_of(const bytes &b);
bytes bytes_of(const std::string &s);

// Runs a shell command; returns its exit status, stdout into *out if given.
int run(const std::string &cmd, std::string *out = nullptr);
// Runs a command that must succeed (fails the current test otherwise).
std::string must_run(const std::string &cmd);

// Path of SoftHSM2's PKCS#11 module.
std::string softhsm_module();

// A SoftHSM2 token in its own folder: sets SOFTHSM2_CONF for this process.
struct SoftHsm {
  TempDir dir;
  std::string conf;
  std::string label;
  std::string so_pin = "12345678";
  std::string user_pin = "123456";
  unsigned long slot_id = 0;  // slot of the token, found by its label
  std::string serial;         // the token's serial number as softhsm2-util shows it

  explicit SoftHsm(const std::string &token_label = "kvtest");
  // Adds one more initialised token; returns its slot id.
  unsigned long add_token(const std::string &label);
  // Command prefix that runs a tool with this token directory.
  std::string env() const { return "SOFTHSM2_CONF=" + conf + " "; }
};

}  // namespace kvtest
