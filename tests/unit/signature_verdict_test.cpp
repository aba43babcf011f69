// What the module does with the trust provider's result on its own file: the codes a real
// chain to a trusted root gives (which the test system's provider cannot), one row each.
#include <gtest/gtest.h>

#include <string>

#include "driver/signature_verdict.h"

namespace vuk {
namespace {

struct Row {
  u32 result;
  TrustAction action;
  const char* reason;
};

TEST(SignatureVerdict, EachResultGivesItsActionAndReason) {
  const Row rows[] = {
      {0x00000000, TrustAction::Publisher, ""},
      {0x800B0100, TrustAction::NotSigned, ""},                   // no signature
      {0x800B0003, TrustAction::NotSigned, ""},                   // not a signable form
      {0x80096010, TrustAction::Refuse, "changed after signing"},  // bad digest
      {0x80091007, TrustAction::Refuse, "changed after signing"},  // signed hash differs
      {0x800B0109, TrustAction::Invalid, "untrusted root"},
      {0x800B010D, TrustAction::Invalid, "untrusted root"},       // a test root
      {0x800B010A, TrustAction::Invalid, "incomplete chain"},
      {0x800B0101, TrustAction::Invalid, "expired"},
      {0x800B010C, TrustAction::Invalid, "revoked"},
      {0x800B0111, TrustAction::Invalid, "distrusted"},
      {0x800B0110, TrustAction::Invalid, "not for code signing"},
      {0x80092026, TrustAction::Invalid, "blocked by policy"},
      {0x800B0001, TrustAction::Invalid, "no trust provider"},
      {TrustProviderMissing, TrustAction::Invalid, "no trust provider"},
      // Codes without a reason of their own show their number, never a success.
      {0x80096004, TrustAction::Invalid, "error 0x80096004"},
      {0x80070002, TrustAction::Invalid, "error 0x80070002"},
      {0x00000001, TrustAction::Invalid, "error 0x00000001"},
  };
  for (const Row& row : rows) {
    char reason[TrustReasonCapacity];
    std::fill(reason, reason + sizeof reason, 'x');
    EXPECT_EQ(judgeSignature(row.result, reason), row.action) << std::hex << row.result;
    EXPECT_STREQ(reason, row.reason) << std::hex << row.result;
  }
}

// SignedSetup: a program runs only with a valid signature of the module's own signer.
TEST(SignatureVerdict, ProgramsRunOnlyFromTheModulesSigner) {
  const struct {
    u32 module, program;
    bool sameSigner;
    const char* refusal;  // null: it runs
  } rows[] = {
      {0, 0, true, nullptr},
      {0, 0, false, "signed by another publisher"},
      {0, 0x800B0100, false, "not signed"},
      {0, 0x80096010, false, "changed after signing"},
      {0, 0x800B0109, false, "untrusted root"},
      {0, 0x80070002, false, "error 0x80070002"},  // the file could not be read
      {0x800B0109, 0, true, "package not verified"},  // same key, but no trusted module
      {0x800B0100, 0, true, "package not verified"},
      {TrustProviderMissing, TrustProviderMissing, false, "no trust provider"},
  };
  for (const auto& row : rows) {
    char reason[TrustReasonCapacity] = "";
    const bool refused = refuseProgram(row.module, row.program, row.sameSigner, reason);
    EXPECT_EQ(refused, row.refusal != nullptr) << std::hex << row.module << " " << row.program;
    if (refused) EXPECT_STREQ(reason, row.refusal) << std::hex << row.program;
  }
}

}  // namespace
}  // namespace vuk
