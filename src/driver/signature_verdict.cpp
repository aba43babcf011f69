// The trust provider's result codes and what the run does with them (see
// signature_verdict.h).
#include "driver/signature_verdict.h"
#include "support/text.h"

namespace vuk {

namespace {

// The reasons, back to back with their zeros; a code names its reason by number.
const char reasonTexts[] =
    "changed after signing\0untrusted root\0incomplete chain\0expired\0revoked\0distrusted\0"
    "not for code signing\0blocked by policy\0no trust provider\0not signed\0"
    "signed by another publisher\0package not verified";
enum Reason : u8 {
  ReasonChanged, ReasonUntrustedRoot, ReasonChain, ReasonExpired, ReasonRevoked,
  ReasonDistrusted, ReasonWrongUsage, ReasonPolicy, ReasonNoProvider, ReasonNotSigned,
  ReasonOtherSigner, ReasonModuleNotVerified,
  ReasonNone = 0xFF,  // NotSigned: the line needs no reason
};

// The codes the provider gives and their reasons (two arrays: no padding between them).
// The reason also tells the action: a changed file is refused, no signature is said
// plainly, every other code is a signature the system does not accept.
const u32 knownCodes[] = {
    0x80096010,  // the file's hash is not the signed one
    0x80091007,  // the signed hash does not match its signature
    0x800B0100,  // no signature
    0x800B0003,  // not a form of file that carries one
    0x800B0109, 0x800B010D, 0x800B010A, 0x800B0101, 0x800B010C, 0x800B0111, 0x800B0110,
    0x80092026, 0x800B0001, TrustProviderMissing,
};
const Reason knownReasons[] = {
    ReasonChanged, ReasonChanged, ReasonNone, ReasonNone,
    ReasonUntrustedRoot, ReasonUntrustedRoot /* a test root */, ReasonChain, ReasonExpired,
    ReasonRevoked, ReasonDistrusted, ReasonWrongUsage,
    ReasonPolicy, ReasonNoProvider, ReasonNoProvider,
};
static_assert(sizeof knownCodes / sizeof knownCodes[0] == sizeof knownReasons,
              "one reason per code");

void copyReason(char* out, Reason reason) {
  const char* text = reasonTexts;
  for (int i = 0; i < reason; ++i) text += length(text) + 1;
  copyText(out, text);
}

}  // namespace

TrustAction judgeSignature(u32 result, char* reason) {
  reason[0] = 0;
  if (result == 0) return TrustAction::Publisher;
  for (size_t i = 0; i < sizeof knownReasons; ++i) {
    if (knownCodes[i] != result) continue;
    if (knownReasons[i] == ReasonNone) return TrustAction::NotSigned;
    copyReason(reason, knownReasons[i]);
    return knownReasons[i] == ReasonChanged ? TrustAction::Refuse : TrustAction::Invalid;
  }
  formatText(reason, "error 0x%08x", result);
  return TrustAction::Invalid;
}

bool refuseProgram(u32 moduleResult, u32 programResult, bool sameSigner, char* reason) {
  // A module the provider did not verify has no signer to compare with: nothing runs.
  // (Without a provider both results say so, and the program's reason tells it.)
  if (moduleResult != 0 && moduleResult != TrustProviderMissing) {
    copyReason(reason, ReasonModuleNotVerified);
  } else if (programResult != 0) {
    if (judgeSignature(programResult, reason) == TrustAction::NotSigned)
      copyReason(reason, ReasonNotSigned);
  } else if (!sameSigner) {
    copyReason(reason, ReasonOtherSigner);
  } else {
    return false;
  }
  return true;
}

}  // namespace vuk
