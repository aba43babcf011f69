// ArchiveOutput and EntryStream (archive_output.h). Sections: volume names and files;
// entries in parts; the entry stream.
#include "pack/archive_output.h"

#include <cstring>
#include <filesystem>

#include "archive/volume_name.h"
#include "crypto/crc32.h"
#include "crypto/key_derivation.h"
#include "platform/platform.h"
#include "pack/block_mixer.h"
#include "pack/secret.h"
#include "support/errors.h"
#include "support/text.h"

namespace vuk {

namespace {

// Volumes are written under their final name with this added, and renamed when the whole
// archive is written: a failed or stopped run leaves nothing under an archive's name.
const char* const UnfinishedSuffix = ".unfinished";

// The outputs not yet committed, for the fatal stop (which ends the process without running
// destructors): their closed volumes are deleted there.
std::vector<ArchiveOutput*> liveOutputs;

bool discardLiveOutputs() {
  bool allDone = true;
  for (ArchiveOutput* output : liveOutputs) allDone = output->discard() && allDone;
  return allDone;
}

}  // namespace

// ---------------------------------------------------------------- volume names and files

std::string firstVolumeName(const std::string& archive, bool oldNumbering) {
  if (oldNumbering) return archive;
  namespace fs = std::filesystem;
  const fs::path p(archive);
  fs::path ext = p.extension();
  if (ext.empty()) ext = ".vuk";
  const std::string stem = p.stem().string();
  const size_t dot = stem.rfind(".part");
  bool numbered = dot != std::string::npos && dot + 5 < stem.size();
  for (size_t i = dot + 5; numbered && i < stem.size(); ++i)
    numbered = stem[i] >= '0' && stem[i] <= '9';
  return (p.parent_path() / p.stem()).string() + (numbered ? "" : ".part1") + ext.string();
}

ArchiveOutput::ArchiveOutput() {
  liveOutputs.push_back(this);
  addFatalCleanup(&discardLiveOutputs);
}

ArchiveOutput::~ArchiveOutput() {
  discard();
  for (size_t i = 0; i < liveOutputs.size(); ++i)
    if (liveOutputs[i] == this) liveOutputs.erase(liveOutputs.begin() + static_cast<long>(i));
}

bool ArchiveOutput::discard() {
  if (committed_) return true;
  out_.deleteIfUnfinished();
  bool allDone = true;
  for (const std::string& name : volumes_)
    if (os::exists(name.c_str(), nullptr)) allDone = os::deleteFile(name.c_str(), nullptr) && allDone;
  volumes_.clear();
  finalNames_.clear();
  return allDone;
}

PackStatus ArchiveOutput::commit() {
  for (size_t i = 0; i < volumes_.size(); ++i) {
    const char* target = finalNames_[i].c_str();
    // Replacing an archive of the same name: the old one goes only now.
    if (os::exists(target, nullptr) && !os::deleteFile(target, nullptr))
      return PackStatus::failure(ExitWrite, "cannot replace " + finalNames_[i]);
    if (!os::moveFile(volumes_[i].c_str(), target))
      return PackStatus::failure(ExitWrite, "cannot rename " + volumes_[i] + " to " + finalNames_[i]);
    volumes_[i] = finalNames_[i];
  }
  committed_ = true;
  return PackStatus::ok();
}

PackStatus ArchiveOutput::begin(const OutputSettings& settings, const std::vector<u8>& head,
                                const HeaderCipher& cipher) {
  settings_ = settings;
  cipher_ = &cipher;
  firstHead_ = head;
  // The later volumes repeat the first one's archive header (its flags), without the
  // comment that follows it there.
  archiveFlags_ = getU16(head.data() + MarkerSize + OffFlags);
  nextHead_.assign(MarkerBytes, MarkerBytes + MarkerSize);
  const std::vector<u8> header = archiveHeaderBytes(archiveFlags_);
  nextHead_.insert(nextHead_.end(), header.begin(), header.end());
  name_ = settings.volumeSize != 0 ? firstVolumeName(settings.firstName, settings.oldNumbering)
                                   : settings.firstName;
  if (name_.size() + std::strlen(UnfinishedSuffix) >= PathCapacity)
    return PackStatus::failure(ExitCreate, "the archive name is too long");
  endSize_ = settings.volumeSize != 0 ? endBlock(true).size() : 0;
  return openVolume();
}

std::vector<u8> ArchiveOutput::endBlock(bool more) const {
  const u16 flags = static_cast<u16>((more ? EndMoreVolumes : 0) |
                                     (settings_.volumeSize != 0 ? EndHasVolumeNumber : 0));
  return cipher_->block(endBlockBytes(flags, 0, volumeNumber_));
}

void ArchiveOutput::put(const std::vector<u8>& bytes) {
  if (!bytes.empty()) out_.write(bytes.data(), static_cast<u32>(bytes.size()));
  used_ += bytes.size();
}

PackStatus ArchiveOutput::openVolume() {
  const std::string unfinished = name_ + UnfinishedSuffix;
  if (!out_.create(unfinished.c_str(), nullptr))
    return PackStatus::failure(ExitCreate, "cannot create " + unfinished);
  volumes_.push_back(unfinished);
  finalNames_.push_back(name_);
  used_ = 0;
  entriesInVolume_ = 0;
  put(volumeNumber_ == 0 ? firstHead_ : nextHead_);
  return PackStatus::ok();
}

PackStatus ArchiveOutput::closeVolume(bool more) {
  put(endBlock(more));
  if (out_.close()) return PackStatus::ok();
  return PackStatus::failure(ExitWrite, "cannot close " + name_);
}

PackStatus ArchiveOutput::nextVolume() {
  PackStatus closed = closeVolume(true);
  if (!closed) return closed;
  ++volumeNumber_;
  char next[PathCapacity];
  copyText(next, name_.c_str());
  if (!nextVolumeName(next, settings_.oldNumbering, sizeof next - std::strlen(UnfinishedSuffix)))
    return PackStatus::failure(ExitCreate, "the name of the next volume is too long");
  name_ = next;
  return openVolume();
}

PackStatus ArchiveOutput::finish() {
  PackStatus closed = closeVolume(false);
  return closed ? commit() : closed;
}

// ---------------------------------------------------------------- entries in parts

void ArchiveOutput::beginEntry(const WriterEntry& entry, u8 kind) {
  entry_ = entry;
  entry_.data.clear();
  entry_.packed.clear();
  kind_ = kind;
  unit_ = entry.password.empty() ? 1 : CipherUnit;
  // The header only needs to know that the data is encrypted; no copy of the secret stays.
  if (!entry_.password.empty()) {
    wipeText(entry_.password);
    entry_.password.assign(1, '*');
  }
  entry_.prepacked = true;
  entry_.overridePackedSize = true;
  entry_.statedPackedSize = 0;
  if (entry_.unpackedSize > 0xFFFFFFFFull) entry_.highSizes = true;
  earlierPart_ = false;
  partOpen_ = false;
  // Every part's header has the same length: only sizes, CRC and the split flags vary.
  headerSize_ = partHeader().size();
}

// The header of the current part as its fields stand (entry_'s flags, size and CRC).
std::vector<u8> ArchiveOutput::partHeader() const {
  return cipher_->block(entryHeaderBytes(entry_, kind_));
}

// Starts a part: an entry that cannot place its header and a first unit of data here
// begins whole in the next volume (unless this volume is still empty: a volume too small
// for even that goes on anyway). The header is a placeholder until finishPart.
PackStatus ArchiveOutput::startPart(bool withData) {
  const u64 limit = settings_.volumeSize;
  if (limit != 0 && entriesInVolume_ > 0 &&
      used_ + headerSize_ + endSize_ + (withData ? unit_ : 0) > limit) {
    PackStatus next = nextVolume();
    if (!next) return next;
  }
  partHeaderAt_ = static_cast<i64>(used_);
  put(partHeader());
  partBytes_ = 0;
  partCrc_ = CrcStart;
  partOpen_ = true;
  return PackStatus::ok();
}

// Writes the part's final header over its placeholder. A part that continues in the next
// volume carries the CRC of its own stored bytes; the last one the CRC of the whole data.
PackStatus ArchiveOutput::finishPart(bool more) {
  u16 flags = static_cast<u16>(entry_.extraFlags &
                               ~(EntryContinuedFromPrevious | EntryContinuesInNext));
  if (earlierPart_) flags |= EntryContinuedFromPrevious;
  if (more) flags |= EntryContinuesInNext;
  entry_.extraFlags = flags;
  entry_.statedPackedSize = partBytes_;
  entry_.dataCrc = more ? ~partCrc_ : wholeCrc_;
  const std::vector<u8> header = partHeader();
  if (header.size() != headerSize_)
    return PackStatus::failure(ExitFatal, "internal error: an entry header changed its length");
  out_.seek(partHeaderAt_);
  out_.write(header.data(), static_cast<u32>(header.size()));
  out_.seek(static_cast<i64>(used_));
  ++entriesInVolume_;
  partOpen_ = false;
  if (more) earlierPart_ = true;
  return PackStatus::ok();
}

PackStatus ArchiveOutput::writeData(const u8* data, size_t size) {
  const u64 limit = settings_.volumeSize;
  while (size > 0) {
    if (!partOpen_) {
      PackStatus started = startPart(true);
      if (!started) return started;
    }
    u64 take = size;
    if (limit != 0) {
      const u64 room = limit > used_ + endSize_ ? limit - used_ - endSize_ : 0;
      u64 fit = room / unit_ * unit_;
      if (fit == 0) {
        if (partBytes_ != 0) {
          // The volume is full: the rest goes on in the next one.
          PackStatus moved = finishPart(true);
          if (moved) moved = nextVolume();
          if (!moved) return moved;
          continue;
        }
        fit = unit_;  // a volume too small for a header and a unit: go on anyway
      }
      if (fit < take) take = fit;
    }
    out_.write(data, static_cast<u32>(take));
    partCrc_ = crc32Update(partCrc_, data, static_cast<size_t>(take));
    partBytes_ += take;
    used_ += take;
    data += take;
    size -= static_cast<size_t>(take);
  }
  return PackStatus::ok();
}

PackStatus ArchiveOutput::endEntry(u32 dataCrc) {
  wholeCrc_ = dataCrc;
  if (!partOpen_) {
    PackStatus started = startPart(false);
    if (!started) return started;
  }
  return finishPart(false);
}

PackStatus ArchiveOutput::writeEntry(const WriterEntry& entry, const std::vector<u8>& area,
                                     u8 kind) {
  beginEntry(entry, kind);
  if (area.size() > 0xFFFFFFFFull && !entry_.highSizes) {
    entry_.highSizes = true;
    headerSize_ = partHeader().size();
  }
  // Writes go in pieces the file object takes in one call.
  constexpr size_t Step = size_t(1) << 30;
  for (size_t at = 0; at < area.size(); at += Step) {
    const size_t n = area.size() - at < Step ? area.size() - at : Step;
    PackStatus written = writeData(area.data() + at, n);
    if (!written) return written;
  }
  return endEntry(entry.dataCrc);
}

// ---------------------------------------------------------------- the entry stream

EntryStream::~EntryStream() {
  if (!carry_.empty()) wipeBytes(carry_.data(), carry_.size());
}

void EntryStream::begin(WriterEntry e, bool solid, u8 lzMethod) {
  expected_ = e.unpackedSize;
  unpackedBytes_ = packedBytes_ = 0;
  crc_ = CrcStart;
  e.prepacked = true;
  e.method = lz_ != nullptr ? lzMethod : static_cast<u8>(MethodStored);
  if (lz_ != nullptr && solid) e.extraFlags |= EntrySolid;
  // The packed size is known only at the end: the high halves keep room for any size.
  e.highSizes = true;
  encrypt_ = !e.password.empty();
  if (encrypt_) {
    u8 key[16], iv[16];
    computeKeys(e.password.c_str(), e.salt, key, iv);
    cipher_.setKey(key, iv);
    wipeBytes(key, sizeof key);
    wipeBytes(iv, sizeof iv);
  }
  if (lz_ != nullptr) lz_->beginStream(solid, expected_);
  output_.beginEntry(e);
  wipeText(e.password);
}

PackStatus EntryStream::pass(const u8* data, size_t size) {
  if (!encrypt_) {
    packedBytes_ += size;
    return output_.writeData(data, size);
  }
  carry_.insert(carry_.end(), data, data + size);
  const size_t whole = carry_.size() / CipherUnit * CipherUnit;
  if (whole == 0) return PackStatus::ok();
  cipher_.encryptBlocks(carry_.data(), static_cast<int>(whole));
  packedBytes_ += whole;
  PackStatus written = output_.writeData(carry_.data(), whole);
  carry_.erase(carry_.begin(), carry_.begin() + static_cast<long>(whole));
  return written;
}

PackStatus EntryStream::write(const u8* data, size_t size) {
  unpackedBytes_ += size;
  if (unpackedBytes_ > expected_)
    return PackStatus::failure(ExitFatal, "more data than the entry's size");
  crc_ = crc32Update(crc_, data, size);
  if (lz_ == nullptr) return pass(data, size);
  packed_.clear();
  lz_->encodeChunk(data, size, packed_);
  return pass(packed_.data(), packed_.size());
}

PackStatus EntryStream::end() {
  if (unpackedBytes_ != expected_)
    return PackStatus::failure(ExitFatal, "less data than the entry's size");
  if (lz_ != nullptr) {
    packed_.clear();
    lz_->endStream(packed_);
    PackStatus passed = pass(packed_.data(), packed_.size());
    if (!passed) return passed;
  }
  if (encrypt_ && !carry_.empty()) {
    // The last unit is completed with zero bytes, as for entries packed in memory.
    carry_.resize(CipherUnit, 0);
    PackStatus passed = pass(nullptr, 0);
    if (!passed) return passed;
  }
  return output_.endEntry(~crc_);
}

}  // namespace vuk
