/*
 * Checks verify_minisign against signatures made by a test signing key in both the prehashed and
 * legacy forms, including the failures each tampered or malformed input must report. It then runs
 * the minisign tool and the build's CMake key script in a shell: a key given in several forms must
 * be stored in one 152-character form that verifies the tool's own signatures. Badly given keys
 * must make the script fail with a matching message. The shell tests skip when minisign is not
 * installed.
 */
#include "host/plugins/updater/minisign.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

#include "host/base/base64.h"
#include "update_test_support.h"

using host::decode_base64;
using host::encode_base64;
using host::updater::verify_minisign;
using update_test::SigningKey;

namespace {

// Includes non-ASCII bytes so that the data being signed is not limited to text.
const std::string kPackage = "the update package \x01\x02\xff bytes";

// Each pairing of signature form and line ending must verify with the same key.
TEST(Minisign, BothFormsVerifyWithEitherLineEnd) {
  SigningKey key;
  for (bool prehashed : {true, false})
    for (std::string_view eol : {"\n", "\r\n"}) {
      auto ok = verify_minisign(kPackage, key.pubkey(), key.sign(kPackage, prehashed, eol));
      EXPECT_TRUE(ok) << prehashed << ": " << ok.error();
    }
}

// The signature text with one line replaced.
std::string with_line(const std::string& sig_b64, size_t index, const std::string& line) {
  // Splits on '\n' only; text after the last newline is dropped, and the rebuilt text ends each
  // line with '\n'.
  std::string text = *decode_base64(sig_b64);
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(text.substr(start, nl - start));
  lines[index] = line;
  std::string out;
  for (auto& l : lines) out += l + "\n";
  return encode_base64(out);
}

TEST(Minisign, Refusals) {
  SigningKey key, other;
  const std::string sig = key.sign(kPackage);
  std::string sig_text = *decode_base64(sig);
  // The signature line, the second line of the decoded text; substr with 100 also stops at its
  // end.
  const std::string sig_line = sig_text.substr(sig_text.find('\n') + 1, 100);
  std::string raw = *decode_base64(sig_line);
  std::string wrong_alg = raw;
  // The first two bytes of a decoded signature name its algorithm; changing the second gives an
  // unknown one.
  wrong_alg[1] = 'X';

  // Errors are matched by prefix, so a case only fixes the start of the message.
  struct Case {
    const char* name;
    std::string data, pubkey, signature, error;
  } cases[] = {
      {"tampered package", kPackage + "!", key.pubkey(), sig, "The signature verification failed"},
      {"legacy form tampered", "x" + kPackage, key.pubkey(), key.sign(kPackage, false),
       "The signature verification failed"},
      {"another key", kPackage, other.pubkey(), sig,
       "The signature was created with a different key than the one provided"},
      {"altered trusted comment", kPackage, key.pubkey(),
       with_line(sig, 2, "trusted comment: timestamp:0"), "The signature verification failed"},
      {"no trusted comment line", kPackage, key.pubkey(), with_line(sig, 2, "comment: x"),
       "Invalid encoding in minisign data"},
      {"short signature line", kPackage, key.pubkey(), with_line(sig, 1, encode_base64("EDshort")),
       "Invalid encoding in minisign data"},
      {"unknown algorithm", kPackage, key.pubkey(), with_line(sig, 1, encode_base64(wrong_alg)),
       "This signature algorithm is not supported by this implementation"},
      {"signature not UTF-8", kPackage, key.pubkey(), encode_base64("\xff\xfe"), "The signature"},
      {"signature not base64", kPackage, key.pubkey(), "***", "Invalid base64"},
      {"key not base64", kPackage, "not base64!", sig, "Invalid base64"},
      {"key of one line", kPackage, encode_base64("untrusted comment: only\n"), sig,
       "Invalid encoding in minisign data"},
  };
  for (const Case& c : cases) {
    auto r = verify_minisign(c.data, c.pubkey, c.signature);
    ASSERT_FALSE(r) << c.name;
    EXPECT_TRUE(r.error().starts_with(c.error)) << c.name << ": " << r.error();
  }
}

}  // namespace

// Runs a shell command; its exit status and what it wrote to standard output and error.
std::pair<int, std::string> run(const std::string& command) {
  // Standard error is redirected into the pipe, so the output holds both streams in the order they
  // were written.
  std::string out;
  FILE* p = popen(("(" + command + ") 2>&1").c_str(), "r");
  if (!p) return {-1, ""};
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  const int status = pclose(p);
  // A command killed by a signal, rather than exiting, reports -1.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// The key setting as the build reads it, through the build's own script.
std::pair<int, std::string> configured_key(const std::string& value) {
  // The key value is passed to the script as a -D definition; trailing line ends are stripped so
  // that the key can be compared as it is.
  auto [rc, out] =
      run("cmake '-DPUBKEY=" + value + "' -P '" ZIZO_SOURCE_DIR "/cmake/update_pubkey.cmake'");
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return {rc, out};
}

// A key and signatures made by minisign itself, given to the build in each form a publisher
// has them, verify the package and nothing else.
TEST(Minisign, KeysAndSignaturesOfMinisignItself) {
  // The tool creates a key without a password, then a prehashed signature and a legacy one (-l)
  // written to legacy.minisig.
  if (run("command -v minisign").first != 0) GTEST_SKIP() << "minisign is not installed";
  update_test::TempDir dir;
  const std::string d = dir.path().string();
  update_test::write_file(dir.path() / "pkg", kPackage);
  ASSERT_EQ(run("cd '" + d +
                "' && minisign -G -W -p k.pub -s k.key && "
                "minisign -S -s k.key -m pkg && minisign -S -l -s k.key -m pkg -x legacy.minisig")
                .first,
            0);
  const std::string pub = update_test::read_file(dir.path() / "k.pub");
  // The key line is the 56 characters after the first newline of the public key file.
  const std::string key_line = pub.substr(pub.find('\n') + 1, 56);
  // minisign writes the key id without leading zeros: a shorter comment, a longer padding.
  std::string short_id = pub;
  // Removes the character 16 places before the end of the first line, so the id at the end of the
  // comment line becomes one character shorter.
  short_id.erase(short_id.find('\n') - 16, 1);
  // Cuts the base64 text at its first '=', dropping the padding.
  auto unpadded = [](std::string b64) { return b64.substr(0, b64.find('=')); };
  struct Form {
    const char* name;
    std::string value;
  } forms[] = {
      {"key line", key_line},
      {"key file path", d + "/k.pub"},
      {"key file in base64", encode_base64(pub)},
      {"without padding", unpadded(encode_base64(pub))},
      {"id with a leading zero", encode_base64(short_id)},
      {"id with a leading zero, without padding", unpadded(encode_base64(short_id))},
  };
  ASSERT_NE(encode_base64(pub).find('='), std::string::npos) << "a 113-byte file is padded";
  const std::string signatures[] = {
      encode_base64(update_test::read_file(dir.path() / "pkg.minisig")),
      encode_base64(update_test::read_file(dir.path() / "legacy.minisig"))};
  std::string first;
  // Each form must pass through the script, give a 152-character key, and match the first form's
  // result.
  for (const Form& f : forms) {
    auto [rc, key] = configured_key(f.value);
    ASSERT_EQ(rc, 0) << f.name << ": " << key;
    EXPECT_EQ(key.size(), 152u) << f.name;
    if (first.empty()) first = key;
    EXPECT_EQ(key, first) << f.name;  // one stored form, whatever was given
    // Both the prehashed and the legacy signatures must verify, and a changed package must not.
    for (const std::string& sig : signatures) {
      auto ok = verify_minisign(kPackage, key, sig);
      EXPECT_TRUE(ok) << f.name << ": " << (ok ? "" : ok.error());
      EXPECT_FALSE(verify_minisign(kPackage + "!", key, sig)) << f.name;
    }
  }

  struct Refusal {
    const char* name;
    std::string value, error;
  } refusals[] = {
      {"the comment line alone", pub.substr(0, pub.find('\n')), "only the comment line"},
      {"a missing file", d + "/missing.pub", "there is no file"},
      {"a signature file", d + "/pkg.minisig", "it is not a minisign public key file"},
      {"a cut key line", key_line.substr(0, 52), "its key line does not decode"},
      {"not base64", "not a key!", "it is neither a key line"},
      {"empty", "", "it is empty"},
  };
  // Each bad value must make the script exit with an error and print a message naming the problem.
  for (const Refusal& r : refusals) {
    auto [rc, out] = configured_key(r.value);
    EXPECT_NE(rc, 0) << r.name;
    EXPECT_NE(out.find(r.error), std::string::npos) << r.name << ": " << out;
  }
}
