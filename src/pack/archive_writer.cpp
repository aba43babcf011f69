// ArchiveWriter: lays out blocks with the shared format definitions. Sections: field
// helpers; entry headers (fixed fields, name, service data, salt, time extension);
// the archive and its blocks.
#include "pack/archive_writer.h"

#include <cstdio>

#include "crypto/crc32.h"
#include "crypto/key_derivation.h"
#include "pack/aes_encryptor.h"
#include "pack/wide_name_encoder.h"

namespace vuk {

namespace {

// ---------------------------------------------------------------- field helpers

void put8(std::vector<u8>& v, u32 x) { v.push_back(static_cast<u8>(x)); }
void put16(std::vector<u8>& v, u32 x) {
  v.push_back(static_cast<u8>(x));
  v.push_back(static_cast<u8>(x >> 8));
}
void put32(std::vector<u8>& v, u32 x) {
  for (int i = 0; i < 4; i++) v.push_back(static_cast<u8>(x >> (8 * i)));
}
void putBytes(std::vector<u8>& v, const std::vector<u8>& bytes) {
  v.insert(v.end(), bytes.begin(), bytes.end());
}

u32 crcOf(const std::vector<u8>& bytes) {
  return ~crc32Update(0xFFFFFFFF, bytes.data(), bytes.size());
}

u16 checkOf(const std::vector<u8>& header, size_t end) {
  return headerCheckOf(crc32Update(0xFFFFFFFF, header.data() + CheckedFrom, end - CheckedFrom));
}

// A prefix with room for the check and the length, filled in by finishHeader.
std::vector<u8> startHeader(u8 kind, u16 flags) {
  std::vector<u8> h;
  put16(h, 0);
  put8(h, kind);
  put16(h, flags);
  put16(h, 0);
  return h;
}

// Writes headerLength and the check over bytes CheckedFrom..checkedEnd.
void finishHeader(std::vector<u8>& h, size_t checkedEnd, bool wrongCheck = false,
                  int lengthOverride = -1) {
  putU16(h.data() + OffHeaderLength,
         static_cast<u16>(lengthOverride >= 0 ? lengthOverride : h.size()));
  // A stated length shorter than the bytes written: the reader takes only that many.
  if (lengthOverride >= CheckedFrom && static_cast<size_t>(lengthOverride) < checkedEnd)
    checkedEnd = static_cast<size_t>(lengthOverride);
  u16 check = checkOf(h, checkedEnd);
  if (wrongCheck) check ^= 0x5A5A;
  putU16(h.data() + OffHeaderCheck, check);
}

bool stampSet(const FileStamp& s) { return s.year != 0; }

// Sub-second part as c upper bytes of a 24-bit value: the fewest bytes that hold it.
void putSubSecond(std::vector<u8>& ext, u32& bits, u32 subSecond) {
  u32 count = 0;
  if (subSecond & 0xFF) count = 3;
  else if (subSecond & 0xFF00) count = 2;
  else if (subSecond & 0xFF0000) count = 1;
  bits |= count;
  for (u32 j = 0; j < count; j++) put8(ext, subSecond >> (8 * (j + 3 - count)));
}

std::vector<u8> timeExtension(const WriterEntry& e) {
  if (!e.rawTimeExtension.empty()) return e.rawTimeExtension;
  const FileStamp* stamps[TimeGroupCount] = {&e.modified, &e.created, &e.accessed, &e.archived};
  std::vector<u8> body;
  u32 timeFlags = 0;
  for (int g = 0; g < TimeGroupCount; g++) {
    const FileStamp& s = *stamps[g];
    if (!stampSet(s)) continue;
    u32 bits = TimePresent;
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
  return !e.rawTimeExtension.empty() || stampSet(e.modified) || stampSet(e.created) ||
         stampSet(e.accessed) || stampSet(e.archived);
}

}  // namespace

// ---------------------------------------------------------------- encryption

std::vector<u8> encryptForArchive(const std::vector<u8>& bytes, const std::string& password,
                                  const u8* salt) {
  std::vector<u8> out(bytes);
  out.resize((out.size() + CipherUnit - 1) / CipherUnit * CipherUnit, 0);
  u8 key[16], iv[16];
  computeKeys(password.c_str(), salt, key, iv);
  AesEncryptor encryptor;
  encryptor.setKey(key, iv);
  encryptor.encryptBlocks(out.data(), static_cast<int>(out.size()));
  return out;
}

std::vector<u8> entryDataArea(const WriterEntry& e) {
  const std::vector<u8>& plain = e.prepacked ? e.packed : e.data;
  if (e.password.empty()) return plain;
  return encryptForArchive(plain, e.password, e.salt);
}

// ---------------------------------------------------------------- entry headers

std::vector<u8> entryHeaderBytes(const WriterEntry& e, u8 kind) {
  // A stated size spares building (and encrypting) the data area just to measure it.
  const u64 packedSize = e.overridePackedSize ? e.statedPackedSize : entryDataArea(e).size();
  const u64 unpackedSize = e.prepacked ? e.unpackedSize : e.data.size();
  u32 dataCrc = e.prepacked ? e.dataCrc : crcOf(e.data);
  if (e.wrongDataCrc) dataCrc ^= 0xFFFF0000;

  std::vector<u8> field(e.name.begin(), e.name.end());
  u16 flags = static_cast<u16>(EntryDataFollows | e.extraFlags);
  if (!e.wideName.empty()) {
    flags |= EntryHasWideName;
    field.push_back(0);
    putBytes(field, encodeWideName(e.name, e.wideName));
  }
  if (e.directory) flags |= EntryDirectoryBits;
  if (e.highSizes) flags |= EntryHasHighSizes;
  const bool withSalt = e.hasSalt || !e.password.empty();
  if (withSalt) flags |= EntryHasSalt;
  if (!e.password.empty()) flags |= EntryEncrypted;
  if (e.partialCheck) flags |= EntryPartialCheck;
  const bool withTimes = kind == KindFileEntry && wantsTimeExtension(e);
  if (withTimes) flags |= EntryHasTimeExtension;

  u32 dosTime = e.dosTime;
  if (stampSet(e.modified) && e.rawTimeExtension.empty()) dosTime = stampToDos(e.modified);

  std::vector<u8> h = startHeader(kind, flags);
  put32(h, static_cast<u32>(packedSize));
  put32(h, e.unknownSize && !e.highSizes ? UnknownSizeLow : static_cast<u32>(unpackedSize));
  put8(h, e.hostSystem);
  put32(h, dataCrc);
  put32(h, dosTime);
  put8(h, e.version);
  put8(h, e.prepacked ? e.method : static_cast<u8>(MethodStored));
  put16(h, e.nameLengthOverride >= 0 ? static_cast<u32>(e.nameLengthOverride)
                                     : static_cast<u32>(field.size()));
  put32(h, e.attributes);
  if (e.highSizes) {
    put32(h, static_cast<u32>(packedSize >> 32));
    put32(h, static_cast<u32>(unpackedSize >> 32));
  }
  putBytes(h, field);
  if (kind == KindServiceEntry) putBytes(h, e.serviceData);
  if (withSalt) h.insert(h.end(), e.salt, e.salt + SaltSize);
  if (withTimes) putBytes(h, timeExtension(e));
  const size_t fieldsEnd = h.size();
  putBytes(h, e.trailing);
  finishHeader(h, e.partialCheck ? fieldsEnd : h.size(), e.wrongHeaderCheck,
               e.headerLengthOverride);
  return h;
}

// ---------------------------------------------------------------- the archive

ArchiveWriter::ArchiveWriter(u16 archiveFlags) : archiveFlags_(archiveFlags) {}

ArchiveWriter::~ArchiveWriter() {
  volatile char* p = headerPassword_.empty() ? nullptr : &headerPassword_[0];
  for (size_t i = 0; i < headerPassword_.size(); ++i) p[i] = 0;
}

void ArchiveWriter::setLeadingBytes(const std::vector<u8>& bytes) { leading_ = bytes; }

void ArchiveWriter::setOldStyleComment(const std::string& text) {
  oldComment_ = text;
  hasOldComment_ = true;
  archiveFlags_ |= ArcOldStyleComment;
}

void ArchiveWriter::setHeaderPassword(const std::string& password, const u8 salt[SaltSize]) {
  headerPassword_ = password;
  archiveFlags_ |= ArcEncryptedHeaders;
  for (int i = 0; i < SaltSize; i++) headerSalt_[i] = salt != nullptr ? salt[i] : static_cast<u8>(0x51 + i);
}

size_t ArchiveWriter::emitBlock(const std::vector<u8>& header, const std::vector<u8>& data) {
  begin();
  const size_t at = out_.size();
  if (headerPassword_.empty()) {
    putBytes(out_, header);
  } else {
    out_.insert(out_.end(), headerSalt_, headerSalt_ + SaltSize);
    putBytes(out_, encryptForArchive(header, headerPassword_, headerSalt_));
  }
  putBytes(out_, data);
  return at;
}

void ArchiveWriter::begin() {
  if (begun_) return;
  begun_ = true;
  out_ = leading_;
  out_.insert(out_.end(), MarkerBytes, MarkerBytes + MarkerSize);
  std::vector<u8> h = startHeader(KindArchiveHeader, archiveFlags_);
  put16(h, 0);  // spareWord
  put32(h, 0);  // spareLong
  const size_t checkedEnd = h.size();
  if (hasOldComment_) {
    // The old comment block: prefix and 6 bytes the reader takes, then the text, all
    // inside the archive header's length.
    std::vector<u8> c = startHeader(KindOldComment, 0);
    put16(c, static_cast<u32>(oldComment_.size()));
    put8(c, 0);
    put8(c, 0);
    put16(c, static_cast<u32>(crcOf(std::vector<u8>(oldComment_.begin(), oldComment_.end()))));
    c.insert(c.end(), oldComment_.begin(), oldComment_.end());
    finishHeader(c, OldCommentTaken);
    putBytes(h, c);
  }
  finishHeader(h, checkedEnd, damageArchiveHeader_);
  putBytes(out_, h);
}

size_t ArchiveWriter::addEntry(const WriterEntry& e, u8 kind) {
  lastHeader_ = entryHeaderBytes(e, kind);
  return emitBlock(lastHeader_, entryDataArea(e));
}

size_t ArchiveWriter::addFile(const WriterEntry& e) { return addEntry(e, KindFileEntry); }
size_t ArchiveWriter::addService(const WriterEntry& e) { return addEntry(e, KindServiceEntry); }

size_t ArchiveWriter::addComment(const std::string& text) {
  WriterEntry e;
  e.name = ServiceComment;
  e.attributes = 0;
  e.data.assign(text.begin(), text.end());
  return addService(e);
}

size_t ArchiveWriter::addWideComment(const std::u16string& text) {
  WriterEntry e;
  e.name = ServiceComment;
  e.attributes = CommentIsWide;
  for (char16_t c : text) put16(e.data, c);
  return addService(e);
}

WriterEntry securityEntry(const std::vector<u8>& descriptor) {
  WriterEntry e;
  e.name = ServiceSecurity;
  e.attributes = 0;
  e.data = descriptor;
  return e;
}

WriterEntry streamEntry(const std::u16string& name, const std::vector<u8>& contents) {
  WriterEntry e;
  e.name = ServiceStream;
  e.attributes = 0;
  for (char16_t c : name) put16(e.serviceData, c);
  e.data = contents;
  return e;
}

size_t ArchiveWriter::addSecurity(const std::vector<u8>& descriptor) {
  return addService(securityEntry(descriptor));
}

size_t ArchiveWriter::addStream(const std::u16string& name, const std::vector<u8>& contents) {
  return addService(streamEntry(name, contents));
}

size_t ArchiveWriter::addRawBlock(u8 kind, u16 flags, const std::vector<u8>& body,
                                  const std::vector<u8>& data) {
  std::vector<u8> h = startHeader(kind, flags);
  if (flags & HasDataSize) put32(h, static_cast<u32>(data.size()));
  putBytes(h, body);
  finishHeader(h, h.size());
  return emitBlock(h, data);
}

size_t ArchiveWriter::addEnd(u16 flags, u32 archiveCrc, u16 volumeNumber) {
  std::vector<u8> h = startHeader(KindEnd, flags);
  if (flags & EndHasArchiveCrc) put32(h, archiveCrc);
  if (flags & EndHasVolumeNumber) put16(h, volumeNumber);
  finishHeader(h, h.size());
  return emitBlock(h, {});
}

void ArchiveWriter::appendRaw(const std::vector<u8>& bytes) {
  begin();
  putBytes(out_, bytes);
}

const std::vector<u8>& ArchiveWriter::bytes() {
  begin();
  return out_;
}

void ArchiveWriter::truncate(size_t n) {
  begin();
  if (n < out_.size()) out_.resize(n);
}

bool ArchiveWriter::save(const std::string& path) {
  begin();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(out_.data(), 1, out_.size(), f) == out_.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace vuk
