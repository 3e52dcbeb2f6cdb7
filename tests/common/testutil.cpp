/*
 * Gives tests temporary folders, file and shell helpers, and SoftHSM2 tokens. Constructing a
 * SoftHsm makes its folder first, writes a configuration there, exports SOFTHSM2_CONF to the whole
 * process, then initialises a token and finds its slot by label. Its commands go through must_run,
 * which records a test failure but still returns the output. Destruction removes the folder unless
 * KV_KEEP_TEMP is set, even to an empty value.
 */
#include "testutil.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace kvtest {

TempDir::TempDir() {
  const char *base = getenv("TMPDIR");
  std::string tmpl = std::string(base ? base : "/tmp") + "/kvtest.XXXXXX";
  // mkdtemp writes the final name over the X characters, so it needs a writable copy ending in
  // NUL.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back(0);
  if (!mkdtemp(buf.data())) abort();
  path = buf.data();
}

TempDir::~TempDir() {
  if (!path.empty() && getenv("KV_KEEP_TEMP") == nullptr) {
    std::string cmd = "rm -rf '" + path + "'";
    if (system(cmd.c_str()) != 0) {
    }
  }
}

bytes read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void write_file(const std::string &path, const bytes &data) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
}

void write_file(const std::string &path, const std::string &text) { write_file(path, bytes_of(text)); }

std::string text_of(const bytes &b) { return std::string(b.begin(), b.end()); }
bytes bytes_of(const std::string &s) { return bytes(s.begin(), s.end()); }

int run(const std::string &cmd, std::string *out) {
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  std::string acc;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) acc.append(buf.data(), n);
  int st = pclose(p);
  if (out) *out = acc;
  // An exit status of 3 returns 3; a shell killed by a signal returns -1, the same as a failed
  // popen.
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string must_run(const std::string &cmd) {
  std::string out;
  int rc = run(cmd, &out);
  EXPECT_EQ(0, rc) << "command failed: " << cmd << "\n" << out;
  return out;
}

std::string softhsm_module() {
  for (const char *p : {"/usr/lib/softhsm/libsofthsm2.so", "/usr/lib/x86_64-linux-gnu/softhsm/libsofthsm2.so"})
    if (access(p, R_OK) == 0) return p;
  return "/usr/lib/softhsm/libsofthsm2.so";
}

// Finds "Slot N" / "Label: X" / "Serial number: S" blocks in --show-slots.
static bool find_slot(const std::string &shown, const std::string &label, unsigned long *slot,
                      std::string *serial) {
  std::istringstream in(shown);
  std::string line;
  unsigned long cur = 0;
  std::string cur_serial;
  bool have = false;
  while (std::getline(in, line)) {
    // Matches only at the start of the line, so an indented line containing "Slot " neither begins
    // a block nor reaches stoul.
    if (line.rfind("Slot ", 0) == 0) {
      cur = std::stoul(line.substr(5));
      have = true;
      cur_serial.clear();
    }
    auto pos = line.find("Serial number:");
    if (pos != std::string::npos) {
      cur_serial = line.substr(pos + 14);
      cur_serial.erase(0, cur_serial.find_first_not_of(' '));
    }
    pos = line.find("Label:");
    if (have && pos != std::string::npos) {
      std::string l = line.substr(pos + 6);
      l.erase(0, l.find_first_not_of(' '));
      // Drops padding after the label: "kvtest" followed by spaces compares equal to "kvtest". For
      // an all-blank label npos + 1 wraps to 0, leaving it empty.
      l.erase(l.find_last_not_of(' ') + 1);
      // The serial returned is the one read so far in this block, so its line has to come before
      // the label's.
      if (l == label) {
        *slot = cur;
        *serial = cur_serial;
        return true;
      }
    }
  }
  return false;
}

SoftHsm::SoftHsm(const std::string &token_label) : label(token_label) {
  conf = dir.file("softhsm2.conf");
  must_run("mkdir -p '" + dir.file("tokens") + "'");
  write_file(conf, "directories.tokendir = " + dir.file("tokens") +
                       "\nobjectstore.backend = file\nlog.level = ERROR\n");
  setenv("SOFTHSM2_CONF", conf.c_str(), 1);
  slot_id = add_token(label);
}

unsigned long SoftHsm::add_token(const std::string &l) {
  must_run(env() + "softhsm2-util --init-token --free --label '" + l + "' --so-pin " + so_pin +
           " --pin " + user_pin + " >/dev/null");
  // With --free the tool picks the slot itself, so the id is read back afterwards by label.
  std::string shown = must_run(env() + "softhsm2-util --show-slots");
  unsigned long s = 0;
  std::string ser;
  EXPECT_TRUE(find_slot(shown, l, &s, &ser)) << shown;
  // Tokens added later under another label leave the serial member describing the first one.
  if (l == label) serial = ser;
  return s;
}

}  // namespace kvtest
