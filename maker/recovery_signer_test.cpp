#include "maker/recovery_signer.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/system.h"
#include "platform/temp_dir_testing.h"
#include "security/recovery_code.h"

namespace lcx {
namespace {

// A throw-away key written as the maker keeps it: a PEM file.
class RecoverySigner : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tmp_ = std::make_unique<TestDir>("lcx-maker");
    ASSERT_TRUE(tmp_->ok());
    dir_ = tmp_->path();
    PrivateKey key(EVP_RSA_gen(2048), EVP_PKEY_free);
    ASSERT_TRUE(key);
    FILE* f = std::fopen((dir_ + "/key.pem").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr), 1);
    std::fclose(f);
    f = std::fopen((dir_ + "/public.pem").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(PEM_write_PUBKEY(f, key.get()), 1);
    std::fclose(f);
  }
  static void TearDownTestSuite() { tmp_.reset(); }
  static std::unique_ptr<TestDir> tmp_;
  static std::string dir_;
};
std::unique_ptr<TestDir> RecoverySigner::tmp_;
std::string RecoverySigner::dir_;

TEST_F(RecoverySigner, CodeVerifiesForItsMachineOnly) {
  PrivateKey key = LoadRecoveryPrivateKey(dir_ + "/key.pem");
  ASSERT_TRUE(key);
  std::string blob = RecoveryPublicBlob(key.get());
  ASSERT_EQ(blob.size(), 283u);  // the layout the program carries
  const std::string machine(64, 'a'), other(64, 'b');
  std::string code = IssueRecoveryCode(key.get(), machine);
  ASSERT_FALSE(code.empty());
  EXPECT_TRUE(VerifyRecoveryCode(code, machine, blob));
  EXPECT_FALSE(VerifyRecoveryCode(code, other, blob));
  EXPECT_FALSE(VerifyRecoveryCode(code, machine.substr(1), blob));
  // PKCS #1 v1.5 is deterministic: the same machine always gets the same code.
  EXPECT_EQ(IssueRecoveryCode(key.get(), machine), code);
  EXPECT_EQ(IssueRecoveryCode(key.get(), ""), "");
}

TEST_F(RecoverySigner, RefusesWhatIsNotAPrivateRsaKey) {
  ASSERT_TRUE(WriteFileSynced(dir_ + "/garbage.pem", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n"));
  PrivateKey ec(EVP_EC_gen("P-256"), EVP_PKEY_free);
  ASSERT_TRUE(ec);
  FILE* f = std::fopen((dir_ + "/ec.pem").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(PEM_write_PrivateKey(f, ec.get(), nullptr, nullptr, 0, nullptr, nullptr), 1);
  std::fclose(f);
  for (const char* name : {"missing.pem", "garbage.pem", "public.pem", "ec.pem"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(LoadRecoveryPrivateKey(dir_ + "/" + name));
  }
}

}  // namespace
}  // namespace lcx
