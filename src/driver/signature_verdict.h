// What the module makes of a signature check by the system's trust provider: the
// provider's result code becomes the line the log shows ("Verified publisher", "Not
// signed", "The signature is not valid: REASON") and, for a file changed after it was
// signed, the end of the run before anything is extracted. And, when the script asks for
// it (SignedSetup), whether a Setup or Presetup program may run: only with a valid
// signature of the module's own signer. Plain decisions on codes, so they are tested
// where no trust provider runs; driver/win32/signature_check.cpp asks the provider.
#pragma once
#include "support/types.h"

namespace vuk {

enum class TrustAction : u8 {
  Publisher,  // valid: name the signer
  NotSigned,  // no signature: say so and go on
  Invalid,    // a signature the system does not accept (untrusted, expired, ...): say why
              // and go on (the bytes are still the signed ones)
  Refuse,     // the signed bytes were changed: end the run (ExitUnsignedData)
};

// A result code the provider never gives: it (or a function of it) could not be loaded.
constexpr u32 TrustProviderMissing = 0xFFFFFFFF;

// The action for the provider's result and, for Invalid and Refuse, a short reason (into
// reason, TrustReasonCapacity bytes; a code without a reason of its own shows its number).
constexpr int TrustReasonCapacity = 32;
TrustAction judgeSignature(u32 result, char* reason);

// SignedSetup: why a program may not run, into reason (TrustReasonCapacity bytes), or
// false when it may: the module's own result and the program's, and whether the two
// signers' public keys are the same (read only when both results are 0).
bool refuseProgram(u32 moduleResult, u32 programResult, bool sameSigner, char* reason);

}  // namespace vuk
