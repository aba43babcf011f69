// The part of a program file that its signature covers. A signed program carries its
// signature in a certificate table at the end of the file, named by the PE security
// directory; the signature covers everything but that table (and the directory entry and
// header checksum that point at it). Bytes added after the table, or hidden inside it,
// leave the signature valid: so an archive appended to a signed program is read only when
// it lies wholly before the table, and the table itself must hold nothing but its
// signature entries. Everything here reads untrusted bytes and only compares sizes.
#pragma once
#include "support/types.h"

namespace vuk {

enum class SignedState {
  Unsigned,       // not a program, or a program without a certificate table
  Signed,         // a certificate table that ends the file; `tableStart` is the end
  OutsideFile,    // the directory names bytes the file does not have
  NotAtEnd,       // bytes follow the certificate table
  HiddenData,     // the table holds bytes that are not part of a signature entry
};

// What the PE headers tell. The headers sit in the first bytes of the file: `head` holds
// the first `headLength` of them (HeadBytes is enough for every program with a standard
// header), `fileLength` is the length of the whole file.
struct SignedRegion {
  SignedState state = SignedState::Unsigned;
  u64 tableStart = 0;  // file offset of the certificate table (Signed and the refusals)
  u32 tableSize = 0;
};
constexpr u32 SignatureHeadBytes = 4096;
SignedRegion findSignedRegion(const u8* head, u32 headLength, u64 fileLength);

// The table's entries must tile it exactly: each a length, a revision, a type and a DER
// encoded signature that fills the entry up to fewer than 8 zero bytes of alignment, and
// nothing else. False when anything else is in there (data hidden in the signature's
// padding, a second payload after the last entry).
bool certificateTableIsExact(const u8* table, u32 size);

// Tables larger than this are refused unread (a real one holds a few certificates).
constexpr u32 MostCertificateTableBytes = 1u << 20;

}  // namespace vuk
