// The header writer (block_headers.h). Sections: field helpers; entry headers (fixed
// fields, name, service data, salt, time extension); the other blocks; service entries;
// encryption.
#include "pack/block_headers.h"

#include "crypto/crc32.h"
#include "crypto/key_derivation.h"
#include "pack/aes_encryptor.h"
#include "pack/secret.h"
#include "pack/wide_name_encoder.h"
#include "support/text.h"

namespace vuk {

namespace {

// ---------------------------------------------------------------- field helpers

void put8(std::vector<u8>& v, u32 x) { v.push_back(static_cast<u8>(x)); }
// Little-endian, low byte first; bits of x above 16 are dropped.
void put16(std::vector<u8>& v, u32 x) {
  v.push_back(static_cast<u8>(x));
  v.push_back(static_cast<u8>(x >> 8));
}
// Low byte first, e.g. 0x12345678 gives 78 56 34 12.
void put32(std::vector<u8>& v, u32 x) {
  for (int i = 0; i < 4; i++) v.push_back(static_cast<u8>(x >> (8 * i)));
}
void putBytes(std::vector<u8>& v, const std::vector<u8>& bytes) {
  v.insert(v.end(), bytes.begin(), bytes.end());
}

// A prefix with room for the check and the length, filled in by sealHeader.
std::vector<u8> startHeader(u8 kind, u16 flags) {
  // Zero placeholders for the check and the length surround kind and flags; sealHeader fills them
  // at OffHeaderCheck and OffHeaderLength once the header is complete.
  std::vector<u8> h;
  put16(h, 0);
  put8(h, kind);
  put16(h, flags);
  put16(h, 0);
  return h;
}

// A year of 0 marks a stamp as unset.
bool stampSet(const FileStamp& s) { return s.year != 0; }

// Sub-second part as c upper bytes of a 24-bit value: the fewest bytes that hold it.
void putSubSecond(std::vector<u8>& ext, u32& bits, u32 subSecond) {
  // Only the low 24 bits are looked at, and the count goes into the group's low bits. For 0x123400
  // the low byte is zero, so count is 2 and the bytes 0x34 then 0x12 are written; 0 writes
  // nothing.
  u32 count = 0;
  if (subSecond & 0xFF) count = 3;
  else if (subSecond & 0xFF00) count = 2;
  else if (subSecond & 0xFF0000) count = 1;
  bits |= count;
  for (u32 j = 0; j < count; j++) put8(ext, subSecond >> (8 * (j + 3 - count)));
}

// Groups go in the order modified, created, accessed, archived; each set group adds four flag
// bits, modified in the top nibble (shift 12) and archived in the lowest. The flags word precedes
// all group bodies.
std::vector<u8> timeExtension(const WriterEntry& e) {
  const FileStamp* stamps[TimeGroupCount] = {&e.modified, &e.created, &e.accessed, &e.archived};
  std::vector<u8> body;
  u32 timeFlags = 0;
  for (int g = 0; g < TimeGroupCount; g++) {
    const FileStamp& s = *stamps[g];
    if (!stampSet(s)) continue;
    u32 bits = TimePresent;
    // The modified group carries no DOS time here because that value is in the header's fixed
    // dosTime field.
    if (g != 0) put32(body, stampToDos(s));
    if (s.second & 1) bits |= TimeOddSecond;
    putSubSecond(body, bits, s.subSecond);
    timeFlags |= bits << (4 * (TimeGroupCount - 1 - g));
  }
  std::vector<u8> ext;
  put16(ext, timeFlags);
  putBytes(ext, body);
  return ext;
}

bool wantsTimeExtension(const WriterEntry& e) {
  return stampSet(e.modified) || stampSet(e.created) || stampSet(e.accessed) ||
         stampSet(e.archived);
}

}  // namespace

// The length is the whole vector's size, even when the check stops earlier at checkedEnd; the
// check covers CheckedFrom up to checkedEnd. Call it last, since any byte appended afterwards
// leaves both fields stale.
void sealHeader(std::vector<u8>& h, size_t checkedEnd) {
  putU16(h.data() + OffHeaderLength, static_cast<u16>(h.size()));
  putU16(h.data() + OffHeaderCheck,
         headerCheckOf(crc32Update(CrcStart, h.data() + CheckedFrom, checkedEnd - CheckedFrom)));
}

// ---------------------------------------------------------------- entry headers

std::vector<u8> entryDataArea(const WriterEntry& e) {
  // Prepacked entries store their packed bytes, others their raw data; encryption uses e.salt and
  // happens only when a password is set.
  const std::vector<u8>& plain = e.prepacked ? e.packed : e.data;
  if (e.password.empty()) return plain;
  return encryptForArchive(plain, e.password, e.salt);
}

std::vector<u8> entryHeaderBytes(const WriterEntry& e, u8 kind) {
  // A stated size spares building (and encrypting) the data area just to measure it.
  const u64 packedSize = e.overridePackedSize ? e.statedPackedSize : entryDataArea(e).size();
  const u64 unpackedSize = e.prepacked ? e.unpackedSize : e.data.size();
  // Prepacked data comes with its CRC from the caller; otherwise it is computed over e.data.
  const u32 dataCrc = e.prepacked ? e.dataCrc : crc32Of(e.data.data(), e.data.size());

  // The field holds the narrow name, then, when a wide name exists, a zero byte and its encoding;
  // the length written below covers all of it.
  std::vector<u8> field(e.name.begin(), e.name.end());
  u16 flags = static_cast<u16>(EntryDataFollows | e.extraFlags);
  if (!e.wideName.empty()) {
    flags |= EntryHasWideName;
    field.push_back(0);
    putBytes(field, encodeWideName(e.name, e.wideName));
  }
  if (e.directory) flags |= EntryDirectoryBits;
  if (e.highSizes) flags |= EntryHasHighSizes;
  // A salt can be written without encryption (hasSalt alone); the encrypted flag follows only the
  // password.
  const bool withSalt = e.hasSalt || !e.password.empty();
  if (withSalt) flags |= EntryHasSalt;
  if (!e.password.empty()) flags |= EntryEncrypted;
  const bool withTimes = kind == KindFileEntry && wantsTimeExtension(e);
  if (withTimes) flags |= EntryHasTimeExtension;

  const u32 dosTime = stampSet(e.modified) ? stampToDos(e.modified) : e.dosTime;

  std::vector<u8> h = startHeader(kind, flags);
  // Only the low 32 bits go here; the high halves follow only when highSizes is set.
  put32(h, static_cast<u32>(packedSize));
  put32(h, static_cast<u32>(unpackedSize));
  put8(h, e.hostSystem);
  put32(h, dataCrc);
  put32(h, dosTime);
  put8(h, e.version);
  put8(h, e.prepacked ? e.method : static_cast<u8>(MethodStored));
  put16(h, static_cast<u32>(field.size()));
  put32(h, e.attributes);
  if (e.highSizes) {
    put32(h, static_cast<u32>(packedSize >> 32));
    put32(h, static_cast<u32>(unpackedSize >> 32));
  }
  // After the fixed fields come the name field, service data (service entries only), salt, time
  // extension and trailing bytes, all covered by the check.
  putBytes(h, field);
  if (kind == KindServiceEntry) putBytes(h, e.serviceData);
  if (withSalt) h.insert(h.end(), e.salt, e.salt + SaltSize);
  if (withTimes) putBytes(h, timeExtension(e));
  putBytes(h, e.trailing);
  sealHeader(h, h.size());
  return h;
}

// ---------------------------------------------------------------- the other blocks

std::vector<u8> archiveHeaderBytes(u16 archiveFlags, const std::string* oldComment) {
  // Passing a comment sets the old-comment flag itself.
  if (oldComment != nullptr) archiveFlags |= ArcOldStyleComment;
  std::vector<u8> h = startHeader(KindArchiveHeader, archiveFlags);
  put16(h, 0);  // spareWord
  put32(h, 0);  // spareLong
  // The archive header's check stops before the old comment block, while its length, set by the
  // last sealHeader, includes the block.
  const size_t checkedEnd = h.size();
  if (oldComment != nullptr) {
    // The old comment block: prefix and 6 bytes the reader takes, then the text, all
    // inside the archive header's length.
    std::vector<u8> c = startHeader(KindOldComment, 0);
    put16(c, static_cast<u32>(oldComment->size()));
    put8(c, 0);
    put8(c, 0);
    // Only the low 16 bits of the text's CRC fit here.
    put16(c, crc32Of(oldComment->data(), oldComment->size()));
    c.insert(c.end(), oldComment->begin(), oldComment->end());
    // This block's check covers only up to OldCommentTaken, while its length spans the text too.
    sealHeader(c, OldCommentTaken);
    putBytes(h, c);
  }
  sealHeader(h, checkedEnd);
  return h;
}

std::vector<u8> endBlockBytes(u16 flags, u32 archiveCrc, u16 volumeNumber) {
  std::vector<u8> h = startHeader(KindEnd, flags);
  // Optional fields follow their flag bits, the CRC before the volume number.
  if (flags & EndHasArchiveCrc) put32(h, archiveCrc);
  if (flags & EndHasVolumeNumber) put16(h, volumeNumber);
  sealHeader(h, h.size());
  return h;
}

std::vector<u8> rawBlockBytes(u8 kind, u16 flags, const std::vector<u8>& body, u32 dataSize) {
  std::vector<u8> h = startHeader(kind, flags);
  // The data size is written only when the flags ask for it; body follows as given.
  if (flags & HasDataSize) put32(h, dataSize);
  putBytes(h, body);
  sealHeader(h, h.size());
  return h;
}

// ---------------------------------------------------------------- service entries

namespace {

WriterEntry serviceEntry(const char* name, u32 attributes) {
  WriterEntry e;
  e.name = name;
  e.attributes = attributes;
  return e;
}

}  // namespace

WriterEntry commentEntry(const std::string& text) {
  WriterEntry e = serviceEntry(ServiceComment, 0);
  e.data.assign(text.begin(), text.end());
  return e;
}

// Each UTF-16 unit is stored low byte first, and the CommentIsWide attribute marks the data as
// wide.
WriterEntry wideCommentEntry(const std::u16string& text) {
  WriterEntry e = serviceEntry(ServiceComment, CommentIsWide);
  for (char16_t c : text) put16(e.data, c);
  return e;
}

bool textCommentEntry(const std::string& whole, WriterEntry& entry) {
  const std::string text(whole.c_str());  // a text ends at its first zero byte
  bool ascii = true;
  // Any byte at or above 0x80 sends the text through toWide; when that fails, false is returned
  // and entry is left as it was.
  for (char c : text) ascii = ascii && static_cast<u8>(c) < 0x80;
  if (ascii) {
    entry = commentEntry(text);
    return true;
  }
  std::vector<wchar> wide(text.size() + 1);
  if (!toWide(text.c_str(), wide.data(), wide.size())) return false;
  entry = wideCommentEntry(wide.data());
  return true;
}

WriterEntry securityEntry(const std::vector<u8>& descriptor) {
  WriterEntry e = serviceEntry(ServiceSecurity, 0);
  e.data = descriptor;
  return e;
}

WriterEntry streamEntry(const std::u16string& name, const std::vector<u8>& contents) {
  WriterEntry e = serviceEntry(ServiceStream, 0);
  // The stream's name becomes the service data as UTF-16LE without a terminator; the contents are
  // the entry's data.
  for (char16_t c : name) put16(e.serviceData, c);
  e.data = contents;
  return e;
}

// ---------------------------------------------------------------- encryption

namespace {

// CBC encryption of bytes padded with zeros to whole cipher units.
std::vector<u8> encryptPadded(std::vector<u8> bytes, const u8 key[16], const u8 iv[16]) {
  // Rounds up to whole units (with 16-byte units, 20 bytes become 32); empty input stays empty.
  bytes.resize((bytes.size() + CipherUnit - 1) / CipherUnit * CipherUnit, 0);
  AesEncryptor encryptor;
  encryptor.setKey(key, iv);
  encryptor.encryptBlocks(bytes.data(), static_cast<int>(bytes.size()));
  return bytes;
}

}  // namespace

std::vector<u8> encryptForArchive(const std::vector<u8>& bytes, const std::string& password,
                                  const u8* salt) {
  u8 key[16], iv[16];
  // Keys are derived anew on each call and wiped before returning.
  computeKeys(password.c_str(), salt, key, iv);
  std::vector<u8> out = encryptPadded(bytes, key, iv);
  wipeBytes(key, sizeof key);
  wipeBytes(iv, sizeof iv);
  return out;
}

HeaderCipher::~HeaderCipher() {
  wipeBytes(key_, sizeof key_);
  wipeBytes(iv_, sizeof iv_);
}

// Keys are derived once here; every later block reuses the same key and IV.
void HeaderCipher::setPassword(const std::string& password, const u8 salt[SaltSize]) {
  for (int i = 0; i < SaltSize; ++i) salt_[i] = salt[i];
  computeKeys(password.c_str(), salt_, key_, iv_);
  active_ = true;
}

// Each block starts a fresh encryptor from the same IV, preceded by the salt in plain form.
std::vector<u8> HeaderCipher::block(const std::vector<u8>& header) const {
  if (!active_) return header;
  std::vector<u8> out(salt_, salt_ + SaltSize);
  const std::vector<u8> body = encryptPadded(header, key_, iv_);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

}  // namespace vuk
