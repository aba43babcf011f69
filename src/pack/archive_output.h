// ArchiveOutput: writes an archive to disk as one file or as a set of volumes, entry by
// entry, without holding an entry's data: each part of an entry gets a header whose sizes
// and CRC are filled in when the part is complete (the header is rewritten in place, its
// length fixed by the entry's fields). An entry whose data passes the volume size is split
// there and continued in the next volume; encrypted data is split only between whole
// cipher units. EntryStream feeds one entry's unpacked bytes through the LZ encoder (or
// stored) and the entry's cipher into an ArchiveOutput, keeping the entry's CRC.
//
// Each step returns a PackStatus: a failure carries its message and exit code (a volume that
// cannot be created: ExitCreate; one that cannot be renamed or replaced: ExitWrite).
//
// Use:
//   ArchiveOutput out; out.begin(settings, headBytes, cipher);
//   out.writeEntry(e, area);                        // a data area held in memory, or
//   EntryStream s(out, lz); s.begin(e, solid); s.write(p, n)...; s.end();
//   out.finish();
#pragma once
#include <string>
#include <vector>

#include "archive/disk_file.h"
#include "pack/aes_encryptor.h"
#include "pack/block_headers.h"
#include "pack/pack_status.h"
#include "support/types.h"

namespace vuk {

class BlockMixer;

struct OutputSettings {
  std::string firstName;     // the first volume (or the archive)
  u64 volumeSize = 0;        // 0: one file
  bool oldNumbering = false; // extension numbers (arc.vuk, arc.v00, ...)
};

// The name of the first volume for an archive name: under part numbers arc.vuk becomes
// arc.part1.vuk (a name that already ends in .partN stays); otherwise unchanged.
std::string firstVolumeName(const std::string& archive, bool oldNumbering);

class ArchiveOutput : NoCopy {
 public:
  ArchiveOutput();
  // Deletes what was written unless finish succeeded.
  ~ArchiveOutput();

  // head: the marker, archive header and leading service entries (comment) of the first
  // volume, as ArchiveWriter made them (with ArcIsVolume, and ArcNewNumbering unless
  // oldNumbering, when volumeSize is set); the later volumes repeat its archive flags.
  // Fails when the first file cannot be made.
  PackStatus begin(const OutputSettings& settings, const std::vector<u8>& head,
                   const HeaderCipher& cipher);

  // An entry in pieces: beginEntry with its fields (name, flags, times, method,
  // unpackedSize, password and salt for encrypted data), writeData with its data area in
  // order (encrypted data in whole cipher units), endEntry with the CRC of the whole
  // unpacked data. kind: KindFileEntry or KindServiceEntry.
  void beginEntry(const WriterEntry& entry, u8 kind = KindFileEntry);
  PackStatus writeData(const u8* data, size_t size);
  PackStatus endEntry(u32 dataCrc);
  // An entry whose data area (packed and encrypted) is held whole; e.dataCrc is the CRC
  // of the unpacked data.
  PackStatus writeEntry(const WriterEntry& entry, const std::vector<u8>& area,
                        u8 kind = KindFileEntry);

  // Ends the last volume and gives every volume its name. Until then the volumes are
  // files with an ".unfinished" suffix, deleted when the output is destroyed or the run
  // stops on a fatal error.
  PackStatus finish();
  // Deletes the volumes written so far (nothing once finish succeeded); false when one
  // could not be deleted.
  bool discard();

  // The volumes' files as they are named on disk: while writing with the suffix, after
  // finish under their own names.
  const std::vector<std::string>& volumes() const { return volumes_; }

 private:
  PackStatus openVolume();
  PackStatus commit();  // renames every volume to its final name
  PackStatus closeVolume(bool more);
  PackStatus nextVolume();
  void put(const std::vector<u8>& bytes);
  std::vector<u8> endBlock(bool more) const;
  std::vector<u8> partHeader() const;
  PackStatus startPart(bool withData);
  PackStatus finishPart(bool more);

  OutputSettings settings_;
  u16 archiveFlags_ = 0;
  const HeaderCipher* cipher_ = nullptr;
  std::vector<u8> firstHead_;   // marker, archive header and comment of the first volume
  std::vector<u8> nextHead_;    // marker and archive header of the others
  std::string name_;            // the volume being written
  std::vector<std::string> volumes_;
  std::vector<std::string> finalNames_;
  bool committed_ = false;
  DiskFile out_;
  u64 used_ = 0;                // bytes in the current volume
  u64 endSize_ = 0;             // the end block, kept room for in every volume
  u32 entriesInVolume_ = 0;
  u16 volumeNumber_ = 0;

  // The entry being written and its current part.
  WriterEntry entry_;
  u8 kind_ = KindFileEntry;
  u64 unit_ = 1;                // split granularity: 16 for encrypted data
  bool partOpen_ = false;
  bool earlierPart_ = false;    // a part of the entry is in an earlier volume
  i64 partHeaderAt_ = 0;
  u64 headerSize_ = 0;
  u64 partBytes_ = 0;
  u32 partCrc_ = 0;             // CRC register over the part's stored bytes
  u32 wholeCrc_ = 0;
  bool lastPart_ = false;
};

// Streams one entry's data into an ArchiveOutput: unpacked bytes in (any piece sizes),
// the CRC kept, packed as LZ blocks by the encoder (or stored when none is given; an
// encoder in a solid stream continues it), encrypted with
// the entry's password and salt. The entry needs its exact unpackedSize before begin
// (it is written into every part's header).
class EntryStream : NoCopy {
 public:
  EntryStream(ArchiveOutput& output, BlockMixer* encoder) : output_(output), lz_(encoder) {}
  ~EntryStream();

  // e.method is set here (stored, or the LZ level's method given as lzMethod).
  void begin(WriterEntry e, bool solid, u8 lzMethod);
  // Fails (ExitFatal) when more data comes than the entry's unpackedSize.
  PackStatus write(const u8* data, size_t size);
  // Fails (ExitFatal) when the data written is less than the entry's unpackedSize.
  PackStatus end();

  u64 packedBytes() const { return packedBytes_; }
  u64 unpackedBytes() const { return unpackedBytes_; }

 private:
  PackStatus pass(const u8* data, size_t size);  // packed bytes to the cipher and the output

  ArchiveOutput& output_;
  BlockMixer* lz_;
  u64 expected_ = 0;
  u64 unpackedBytes_ = 0;
  u64 packedBytes_ = 0;
  u32 crc_ = 0;
  bool encrypt_ = false;
  AesEncryptor cipher_;
  std::vector<u8> packed_;
  std::vector<u8> carry_;       // encrypted data: bytes short of a whole unit
};

}  // namespace vuk
