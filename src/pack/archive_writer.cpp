// ArchiveWriter (archive_writer.h): the blocks of the header writer, one after another in
// memory, each header passed through the header cipher.
#include "pack/archive_writer.h"

#include <cstdio>

namespace vuk {

ArchiveWriter::ArchiveWriter(u16 archiveFlags) : archiveFlags_(archiveFlags) {}

void ArchiveWriter::setLeadingBytes(const std::vector<u8>& bytes) { leading_ = bytes; }

// The text and flag only reach the archive header if this runs before begin, which the first add,
// appendRaw, bytes, truncate or save triggers; later calls change nothing written.
void ArchiveWriter::setOldStyleComment(const std::string& text) {
  oldComment_ = text;
  hasOldComment_ = true;
}

// Without a salt the same fixed salt is used on every call, so two writers given the same password
// derive the same key and IV; either way the result goes through setHeaderCipher.
void ArchiveWriter::setHeaderPassword(const std::string& password, const u8 salt[SaltSize]) {
  u8 fixed[SaltSize];
  for (int i = 0; i < SaltSize; i++) fixed[i] = static_cast<u8>(0x51 + i);
  HeaderCipher cipher;
  cipher.setPassword(password, salt != nullptr ? salt : fixed);
  setHeaderCipher(cipher);
}

void ArchiveWriter::setHeaderCipher(const HeaderCipher& cipher) {
  headerCipher_ = cipher;
  // The flag reaches the archive header only when begin has not run yet; the cipher, though,
  // applies to every block added afterwards.
  archiveFlags_ |= ArcEncryptedHeaders;
}

// begin runs first so the returned offset counts the leading bytes, marker and archive header;
// only the header goes through the cipher (unchanged when inactive, salt plus padded ciphertext
// otherwise), while data is appended untouched.
size_t ArchiveWriter::addBlock(const std::vector<u8>& header, const std::vector<u8>& data) {
  begin();
  const size_t at = out_.size();
  const std::vector<u8> block = headerCipher_.block(header);
  out_.insert(out_.end(), block.begin(), block.end());
  out_.insert(out_.end(), data.begin(), data.end());
  return at;
}

// Runs once: out_ is replaced by the leading bytes, then the marker and the archive header built
// from the flags and old comment as they stand now; that header itself is never passed through the
// header cipher.
void ArchiveWriter::begin() {
  if (begun_) return;
  begun_ = true;
  out_ = leading_;
  out_.insert(out_.end(), MarkerBytes, MarkerBytes + MarkerSize);
  const std::vector<u8> h = archiveHeaderBytes(archiveFlags_, hasOldComment_ ? &oldComment_ : nullptr);
  out_.insert(out_.end(), h.begin(), h.end());
}

// lastHeader_ keeps the header before the cipher, so with encrypted headers it differs from the
// bytes stored.
size_t ArchiveWriter::addEntry(const WriterEntry& e, u8 kind) {
  lastHeader_ = entryHeaderBytes(e, kind);
  return addBlock(lastHeader_, entryDataArea(e));
}

size_t ArchiveWriter::addFile(const WriterEntry& e) { return addEntry(e, KindFileEntry); }
size_t ArchiveWriter::addService(const WriterEntry& e) { return addEntry(e, KindServiceEntry); }
size_t ArchiveWriter::addComment(const std::string& text) { return addService(commentEntry(text)); }
size_t ArchiveWriter::addWideComment(const std::u16string& text) {
  return addService(wideCommentEntry(text));
}
size_t ArchiveWriter::addSecurity(const std::vector<u8>& descriptor) {
  return addService(securityEntry(descriptor));
}
size_t ArchiveWriter::addStream(const std::u16string& name, const std::vector<u8>& contents) {
  return addService(streamEntry(name, contents));
}

size_t ArchiveWriter::addRawBlock(u8 kind, u16 flags, const std::vector<u8>& body,
                                  const std::vector<u8>& data) {
  return addBlock(rawBlockBytes(kind, flags, body, static_cast<u32>(data.size())), data);
}

size_t ArchiveWriter::addEnd(u16 flags, u32 archiveCrc, u16 volumeNumber) {
  return addBlock(endBlockBytes(flags, archiveCrc, volumeNumber), {});
}

void ArchiveWriter::appendRaw(const std::vector<u8>& bytes) {
  begin();
  out_.insert(out_.end(), bytes.begin(), bytes.end());
}

const std::vector<u8>& ArchiveWriter::bytes() {
  begin();
  return out_;
}

// Only shortens: an n at or past the current size leaves the archive as it is, and the archive
// header is not rebuilt afterwards.
void ArchiveWriter::truncate(size_t n) {
  begin();
  if (n < out_.size()) out_.resize(n);
}

// Returns false when the file cannot be opened, fewer bytes are written than held, or closing
// fails.
bool ArchiveWriter::save(const std::string& path) {
  begin();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(out_.data(), 1, out_.size(), f) == out_.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace vuk
