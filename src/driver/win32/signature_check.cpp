// Signature checks by the system's trust provider: the module's own file (the publisher
// line of the log; a file changed after signing is refused before anything is read from
// its archive) and, under SignedSetup, each Setup or Presetup program. The provider's
// libraries come from the system folder only and their functions are looked up here, so
// the module imports nothing of them. The check shows no window, checks no revocation
// and fetches nothing from the network: it hashes the file and follows the chain of
// certificates the signature carries.
#include <windows.h>
#include <wincrypt.h>
#include <wintrust.h>

#include "driver/signature_verdict.h"
#include "driver/sfx_state.h"
#include "driver/win32/win32_driver.h"
#include "support/errors.h"
#include "support/memory.h"
#include "support/messages.h"
#include "support/text.h"

namespace vuk {

namespace {

// The provider's action for signed programs (WINTRUST_ACTION_GENERIC_VERIFY_V2).
const GUID VerifyProgramAction = {0x00AAC56B, 0xCD44, 0x11D0,
                                  {0x8C, 0xC2, 0x00, 0xC0, 0x4F, 0xC2, 0x95, 0xEE}};

struct SignerKey {
  u8* bytes;  // heap; null when there is no verified signer
  u32 length;
};

// The module's own check: its log line, and what SignedSetup compares programs with. Set
// while the start dialog opens, before any program can run (without a key no program is
// ever taken for the module signer's).
char moduleLine[FormatCapacity + 1];
u32 moduleResult;
SignerKey moduleKey;

template <typename Function>
Function lookUp(HMODULE library, const char* name) {
  return library == nullptr ? nullptr
                            : reinterpret_cast<Function>(
                                  reinterpret_cast<void*>(GetProcAddress(library, name)));
}

// The provider's result for the file at path (file: a handle open on it, or null). When
// it is 0: the signer's display name into name (MessageCapacity bytes) and a copy of its
// public key into key.
u32 checkSignature(const wchar_t* path, HANDLE file, char* name, SignerKey& key) {
  using VerifyTrust = LONG(WINAPI*)(HWND, GUID*, void*);
  using ProviderData = CRYPT_PROVIDER_DATA*(WINAPI*)(HANDLE);
  using NameString = DWORD(WINAPI*)(PCCERT_CONTEXT, DWORD, DWORD, void*, LPSTR, DWORD);
  HMODULE trust = loadSystemLibrary("wintrust.dll");
  auto verify = lookUp<VerifyTrust>(trust, "WinVerifyTrust");
  auto providerData = lookUp<ProviderData>(trust, "WTHelperProvDataFromStateData");
  auto nameString = lookUp<NameString>(loadSystemLibrary("crypt32.dll"), "CertGetNameStringA");
  key.bytes = nullptr;
  if (verify == nullptr || providerData == nullptr || nameString == nullptr)
    return TrustProviderMissing;
  WINTRUST_FILE_INFO fileInfo = {sizeof fileInfo, path, file, nullptr};
  WINTRUST_DATA data;
  fillBytes(&data, 0, sizeof data);
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &fileInfo;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  data.dwProvFlags = WTD_REVOCATION_CHECK_NONE | WTD_CACHE_ONLY_URL_RETRIEVAL;
  // The provider takes the action's address but never writes through it.
  GUID* action = const_cast<GUID*>(&VerifyProgramAction);
  HWND noWindow = static_cast<HWND>(INVALID_HANDLE_VALUE);
  u32 result = static_cast<u32>(verify(noWindow, action, &data));
  if (result == 0) {
    // The signer's certificate is the first of its chain.
    CRYPT_PROVIDER_DATA* provider = providerData(data.hWVTStateData);
    CRYPT_PROVIDER_SGNR* signer = provider != nullptr && provider->csSigners != 0
                                      ? provider->pasSigners : nullptr;
    if (signer == nullptr || signer->csCertChain == 0 || signer->pasCertChain[0].pCert == nullptr) {
      result = static_cast<u32>(CERT_E_CHAINING);
    } else {
      PCCERT_CONTEXT certificate = signer->pasCertChain[0].pCert;
      nameString(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, MessageCapacity);
      const CRYPT_BIT_BLOB& publicKey = certificate->pCertInfo->SubjectPublicKeyInfo.PublicKey;
      key.length = publicKey.cbData;
      key.bytes = static_cast<u8*>(allocateOrDie(key.length + 1));
      copyBytes(key.bytes, publicKey.pbData, key.length);
    }
  }
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  verify(noWindow, action, &data);
  return result;
}

}  // namespace

void checkOwnSignature() {
  wchar_t path[PathCapacity];
  const DWORD n = GetModuleFileNameW(nullptr, path, PathCapacity);
  char name[MessageCapacity];
  char reason[TrustReasonCapacity];
  moduleResult = n > 0 && n < static_cast<DWORD>(PathCapacity)
                     ? checkSignature(path, nullptr, name, moduleKey)
                     : TrustProviderMissing;
  switch (judgeSignature(moduleResult, reason)) {
    case TrustAction::Publisher:
      formatText(moduleLine, messageText(MsgVerifiedPublisher), name);
      break;
    case TrustAction::NotSigned:
      copyText(moduleLine, messageText(MsgNotSigned));
      break;
    case TrustAction::Invalid:
      formatText(moduleLine, messageText(MsgSignatureInvalid), reason);
      break;
    case TrustAction::Refuse:
      reportError(MsgSignatureInvalid, reason);
      fatalExit(ExitUnsignedData);
  }
}

void logOwnSignature() { logText(moduleLine); }

void* holdTrustedProgram(const char* file) {
  // Open without sharing writes or deletion until the program has been started: the file
  // that runs is the file that was checked.
  HANDLE held = CreateFileA(file, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                            nullptr);
  if (held == INVALID_HANDLE_VALUE) held = nullptr;
  wchar path[PathCapacity];
  char name[MessageCapacity];
  SignerKey key = {nullptr, 0};
  const u32 result =
      toWide(file, path, PathCapacity)
          ? checkSignature(reinterpret_cast<wchar_t*>(path), held, name, key)
          : TrustProviderMissing;
  const bool sameSigner = key.bytes != nullptr && moduleKey.bytes != nullptr &&
                          key.length == moduleKey.length &&
                          sameBytes(key.bytes, moduleKey.bytes, key.length) == 0;
  release(key.bytes);
  char reason[TrustReasonCapacity];
  if (refuseProgram(moduleResult, result, sameSigner, reason)) {
    if (held != nullptr) CloseHandle(held);
    reportError(MsgProgramNotTrusted, file, reason);
    fatalExit(ExitSetupNotTrusted);
  }
  return held;
}

}  // namespace vuk
