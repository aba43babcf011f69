// The Win32 effects behind the TempMode folder (driver/temp_folder.h): random bytes from
// the system's cryptographic generator, a folder created exclusively with an access list
// of its own (owner, SYSTEM, administrators; inherited inside; protected from the parent's
// entries), and the system temporary folder in an ANSI form that names it exactly.
#include <windows.h>

#include "driver/temp_folder.h"
#include "driver/win32/win32_driver.h"
#include "platform/platform.h"
#include "support/text.h"

namespace vuk {

namespace {

// The user the process runs as, into buffer (TOKEN_USER); null when unknown.
PSID processUser(void* buffer, DWORD size) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
  DWORD needed = 0;
  const BOOL ok = GetTokenInformation(token, TokenUser, buffer, size, &needed);
  CloseHandle(token);
  return ok ? static_cast<TOKEN_USER*>(buffer)->User.Sid : nullptr;
}

// An access-allowed entry for sid with full control, inherited by files and folders.
bool allowFullControl(PACL acl, PSID sid) {
  if (!AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid)) return false;
  void* ace = nullptr;
  if (!GetAce(acl, acl->AceCount - 1, &ace)) return false;
  static_cast<ACE_HEADER*>(ace)->AceFlags = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
  return true;
}

// The two well-known accounts in the form the system stores a SID in: SYSTEM (S-1-5-18)
// and the administrators (S-1-5-32-544). Constant: nothing to allocate or free.
struct WellKnownSid {
  BYTE revision;
  BYTE subAuthorityCount;
  BYTE authority[6];
  DWORD subAuthority[2];
};
const WellKnownSid systemSid = {
    SID_REVISION, 1, {0, 0, 0, 0, 0, 5}, {SECURITY_LOCAL_SYSTEM_RID, 0}};
const WellKnownSid administratorsSid = {
    SID_REVISION, 2, {0, 0, 0, 0, 0, 5}, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS}};

}  // namespace

bool cryptoRandomBytes(u8* out, int count) {
  // RtlGenRandom (Windows XP on), else the CryptoAPI generator (NT 4, Windows 98).
  using GenRandom = BOOLEAN(WINAPI*)(PVOID, ULONG);
  // Loaded with the program: the module links to it for the access lists.
  HMODULE advapi = GetModuleHandleA("advapi32.dll");
  auto genRandom = reinterpret_cast<GenRandom>(
      reinterpret_cast<void*>(GetProcAddress(advapi, "SystemFunction036")));
  if (genRandom != nullptr) return genRandom(out, static_cast<ULONG>(count)) != 0;
  using Acquire = BOOL(WINAPI*)(ULONG_PTR*, LPCSTR, LPCSTR, DWORD, DWORD);
  using Generate = BOOL(WINAPI*)(ULONG_PTR, DWORD, BYTE*);
  using Release = BOOL(WINAPI*)(ULONG_PTR, DWORD);
  auto acquire = reinterpret_cast<Acquire>(
      reinterpret_cast<void*>(GetProcAddress(advapi, "CryptAcquireContextA")));
  auto generate = reinterpret_cast<Generate>(
      reinterpret_cast<void*>(GetProcAddress(advapi, "CryptGenRandom")));
  auto releaseContext = reinterpret_cast<Release>(
      reinterpret_cast<void*>(GetProcAddress(advapi, "CryptReleaseContext")));
  if (acquire == nullptr || generate == nullptr || releaseContext == nullptr) return false;
  ULONG_PTR provider = 0;
  if (!acquire(&provider, nullptr, nullptr, 1 /* PROV_RSA_FULL */,
               0xF0000000 /* CRYPT_VERIFYCONTEXT */))
    return false;
  const BOOL ok = generate(provider, static_cast<DWORD>(count), out);
  releaseContext(provider, 0);
  return ok != 0;
}

int createPrivateFolder(const char* path) {
  alignas(8) u8 userBuffer[256];
  // An access list of three entries holds at most 8 + 3 * (8 + 68) bytes.
  alignas(8) u8 aclBuffer[256];
  PACL acl = reinterpret_cast<PACL>(aclBuffer);
  SECURITY_DESCRIPTOR descriptor;
  // Without a descriptor (the Windows 95 family, which has no access lists) the exclusive
  // creation is all there is.
  SECURITY_ATTRIBUTES attributes = {sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
  if (os::windowsVersion() != 0) {
    // The user, SYSTEM and the administrators.
    const PSID sids[3] = {processUser(userBuffer, sizeof userBuffer),
                          const_cast<WellKnownSid*>(&systemSid),
                          const_cast<WellKnownSid*>(&administratorsSid)};
    if (sids[0] == nullptr) return FolderMadeFailed;
    DWORD aclSize = sizeof(ACL);
    for (PSID sid : sids)
      aclSize += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(sid);
    bool ready = aclSize <= sizeof aclBuffer && InitializeAcl(acl, aclSize, ACL_REVISION);
    for (PSID sid : sids) ready = ready && allowFullControl(acl, sid);
    if (!ready || !InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE))
      return FolderMadeFailed;
    // Protected: none of the parent's inheritable entries (the temp folder's "CREATOR
    // OWNER" and users' rights) are merged in. Windows 2000 on; NT 4 merges nothing.
    using SetControl = BOOL(WINAPI*)(PSECURITY_DESCRIPTOR, SECURITY_DESCRIPTOR_CONTROL,
                                     SECURITY_DESCRIPTOR_CONTROL);
    auto setControl = reinterpret_cast<SetControl>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("advapi32.dll"), "SetSecurityDescriptorControl")));
    if (setControl != nullptr) setControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    attributes.lpSecurityDescriptor = &descriptor;
  }
  // CreateDirectory fails on any existing name (folder, file, link): never reused.
  if (CreateDirectoryA(path, &attributes)) return FolderMadeNew;
  const DWORD e = GetLastError();
  return e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS ? FolderMadeTaken : FolderMadeFailed;
}

void exactTempFolder(char* out, int outSize) {
  out[0] = 0;
  if (os::windowsVersion() == 0) {
    const DWORD n = GetTempPathA(static_cast<DWORD>(outSize), out);
    if (n == 0 || n >= static_cast<DWORD>(outSize)) out[0] = 0;
    return;
  }
  // The ANSI form of a folder whose name the code page cannot hold is a look-alike or
  // holds '?': then there is no temporary folder to offer.
  wchar wide[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, reinterpret_cast<wchar_t*>(wide));
  if (n == 0 || n > MAX_PATH) return;
  // Converted back, a look-alike or a '?' shows as a different name: compared unit by
  // unit (a linguistic comparison could take two different names for one).
  wchar back[MAX_PATH + 1];
  if (toNarrow(wide, out, static_cast<size_t>(outSize)) && toWide(out, back, MAX_PATH + 1)) {
    for (int i = 0; back[i] == wide[i]; ++i)
      if (wide[i] == 0) return;
  }
  out[0] = 0;
}

u32 itemAttributes(const char* path) { return GetFileAttributesA(path); }

bool onNetworkDrive(const char* path) {
  const char root[4] = {path[0], ':', '\\', 0};
  return GetDriveTypeA(root) == DRIVE_REMOTE;
}

}  // namespace vuk
