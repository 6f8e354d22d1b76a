#include "host/plugins/updater/minisign.h"

#include <gtest/gtest.h>

#include "update_test_support.h"

using host::updater::decode_base64;
using host::updater::encode_base64;
using host::updater::verify_minisign;
using update_test::SigningKey;

namespace {

const std::string kPackage = "the update package \x01\x02\xff bytes";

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
  const std::string sig_line = sig_text.substr(sig_text.find('\n') + 1, 100);
  std::string raw = *decode_base64(sig_line);
  std::string wrong_alg = raw;
  wrong_alg[1] = 'X';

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
