// ArchiveBuilder (archive_builder.h). Sections: the run's state and its jobs; starting;
// entries from disk (names, times, attributes); packing one entry; large files; NTFS data;
// the public steps, which report what the run's own steps return.
#include "pack/archive_builder.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>

#include "archive/disk_file.h"
#include "archive/format.h"
#include "crypto/crc32.h"
#include "extract/ntfs_data.h"
#include "extract/paths.h"
#include "pack/archive_output.h"
#include "pack/archive_writer.h"
#include "pack/block_mixer.h"
#include "pack/pack_queue.h"
#include "pack/secret.h"
#include "platform/platform.h"
#include "platform/threads.h"
#include "support/file_stamp.h"
#include "support/host.h"
#include "support/text.h"

namespace vuk {

namespace {

constexpr u32 CopyStep = 1 << 20;
// Files up to this size are read whole and compressed in memory (with filters, the PPM
// model and a stored fallback when packing does not pay); larger ones are streamed
// through the LZ encoder in steps, so that any size can be archived in bounded memory.
constexpr u64 InMemoryLimit = u64(256) << 20;
// Whether data is already packed is judged on this many leading bytes.
constexpr size_t TextSample = 64 * 1024;
// Unwritten entries in memory (their unpacked data) while workers pack: about this much,
// or one entry of any size.
constexpr u64 QueuedBytesLimit = u64(128) << 20;

void randomBytes(u8* out, size_t n) {
  std::random_device device;
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<u8>(device());
}

// Whether data looks already packed (or random): the order-0 entropy of its head is near
// 8 bits a byte. Such data is stored without passing through the encoder, which in a
// solid archive could not undo an entry that does not pay.
bool looksIncompressible(const u8* data, size_t size) {
  const size_t n = std::min(size, TextSample);
  if (n < 4096) return false;  // too little to judge: let the encoder try
  u32 counts[256] = {};
  for (size_t i = 0; i < n; ++i) ++counts[data[i]];
  double bits = 0;
  for (u32 c : counts)
    if (c != 0) bits -= c * std::log2(static_cast<double>(c) / n);
  return bits / n > 7.95;
}

// A warning the run goes on after: one error line, and ExitWarning recorded.
void warn(const std::string& message) {
  if (host().stopState() == StopRunning) host().logLine(message.c_str(), true);
  setExitCode(ExitWarning);
}

std::string narrowName(const std::u16string& wide) {
  char narrow[PathCapacity * 3];
  return toNarrow(wide.c_str(), narrow, sizeof narrow) ? narrow : "";
}

}  // namespace

// ---------------------------------------------------------------- the run and its jobs

struct ArchiveBuilder::Run {
  struct EntryJob;

  PackOptions options;
  BlockChoice choice = BlockChoice::LzOnly;
  u8 method = MethodStored;        // of the level
  std::string password;            // of the entries' data; empty: not encrypted
  HeaderCipher headerCipher;
  ArchiveOutput output;
  std::vector<std::unique_ptr<BlockMixer>> encoders;  // by worker; the caller's last
  os::Mutex encodersMutex;
  std::unique_ptr<PackQueue> queue;
  bool streamStarted = false;      // a packed entry is in the solid stream
  std::vector<u8> buffer;
  PackTotals totals;
  std::atomic<u64> done{0};        // bytes packed, for showProgress

  ~Run() {
    queue.reset();  // the workers end before what they use goes
    wipeText(password);
    wipeText(options.password);
  }

  PackStatus begin();
  WriterEntry entryFor(const std::u16string& storedName, const ItemSource& source);
  PackStatus addFile(const std::u16string& storedName, const ItemSource& source);
  PackStatus addFolder(const std::u16string& storedName, const ItemSource& source);
  PackStatus streamLargeFile(WriterEntry& e, DiskFile& in, u64 size, const std::string& shown);
  // Packs data into e.packed and sets e.method (stored when packing does not pay), with
  // the encoder of the given worker (the caller's: queue->workers()).
  void pack(WriterEntry& e, const std::vector<u8>& data, int worker, EntryJob* job);
  BlockMixer& encoder(int worker);  // made on first use
  // Queues a job; writes the jobs that are finished, in order (and waits for the oldest
  // while the queue holds too much).
  PackStatus submit(std::unique_ptr<EntryJob> job);
  PackStatus writeJob(EntryJob& job);
  PackStatus drain();  // writes every queued job
  // The "ACL" and "STM" entries of the item just added: those asked for by name, and
  // with ntfsFromFiles the item's own.
  PackStatus addNtfsData(const std::u16string& storedName, const ItemSource& source);
  PackStatus addOwnStreams(const ItemSource& source);
  // One service entry, stored (and encrypted with the files' data).
  PackStatus addService(WriterEntry e);
  // Names the file being read; false when the run is to stop.
  bool announce(const std::string& name);
  void addProgress(u64 bytes);
  static void onProgress(void* job, u64 bytes);
};

// One entry to write: a file whose data a worker packs (and encrypts), or an entry that
// is ready (folders, service entries).
struct ArchiveBuilder::Run::EntryJob : PackQueue::Job {
  Run* run = nullptr;
  WriterEntry e;
  std::vector<u8> data;  // the file's data, until packed
  std::vector<u8> area;  // the data area as written
  u8 kind = KindFileEntry;
  bool file = false;     // counted among the files
  u64 fileBytes = 0;
  u64 reported = 0;      // bytes counted as done in the progress

  void work(int worker) override {
    e.unpackedSize = data.size();
    e.dataCrc = crc32Of(data.data(), data.size());
    run->pack(e, data, worker, this);
    area = entryDataArea(e);
    e.packed = std::vector<u8>();  // the area holds it now
    data = std::vector<u8>();
    run->addProgress(fileBytes - reported);
  }
};

bool ArchiveBuilder::Run::announce(const std::string& name) {
  if (!host().reportFileStart(name.c_str(), false)) return false;
  if (options.totalBytes != 0) host().showProgress(options.totalBytes, done, 0, 0);
  return true;
}

void ArchiveBuilder::Run::addProgress(u64 bytes) {
  const u64 now = done += bytes;
  if (options.totalBytes != 0) host().showProgress(options.totalBytes, now, 0, 0);
}

void ArchiveBuilder::Run::onProgress(void* job, u64 bytes) {
  EntryJob* j = static_cast<EntryJob*>(job);
  j->reported += bytes;
  j->run->addProgress(bytes);
}

PackStatus ArchiveBuilder::Run::writeJob(EntryJob& job) {
  PackStatus written = output.writeEntry(job.e, job.area, job.kind);
  wipeText(job.e.password);
  if (!written) return written;
  if (job.file) {
    ++totals.files;
    totals.bytes += job.fileBytes;
  }
  totals.packedBytes += job.area.size();
  return written;
}

PackStatus ArchiveBuilder::Run::submit(std::unique_ptr<EntryJob> job) {
  job->run = this;
  while (queue->needsRoom(job->weight)) {
    std::unique_ptr<PackQueue::Job> oldest = queue->next(true);
    PackStatus written = writeJob(static_cast<EntryJob&>(*oldest));
    if (!written) return written;
  }
  queue->add(std::move(job));
  while (std::unique_ptr<PackQueue::Job> finished = queue->next(false)) {
    PackStatus written = writeJob(static_cast<EntryJob&>(*finished));
    if (!written) return written;
  }
  return PackStatus::ok();
}

PackStatus ArchiveBuilder::Run::drain() {
  while (std::unique_ptr<PackQueue::Job> job = queue->next(true)) {
    PackStatus written = writeJob(static_cast<EntryJob&>(*job));
    if (!written) return written;
  }
  return PackStatus::ok();
}

// ---------------------------------------------------------------- starting

PackStatus ArchiveBuilder::Run::begin() {
  const PackLevel& row = packLevel(options.level);
  method = row.method;
  choice = options.ppm ? BlockChoice::PpmOnly : row.choice;
  // Workers pack the entries of a non-solid archive; a solid stream is one chain.
  const int threads = options.threads > 0 ? options.threads : os::processorCount();
  const int workers = options.solid || threads < 2 ? 0 : threads;
  queue.reset(new PackQueue(workers, QueuedBytesLimit));
  encoders.resize(size_t(queue->workers()) + 1);
  if (options.encryptData || options.encryptHeaders) password = options.password;
  u16 flags = options.solid ? ArcSolid : 0;
  if (options.volumeSize != 0)
    flags |= ArcIsVolume | (options.oldNumbering ? 0 : ArcNewNumbering);
  ArchiveWriter head(flags);
  if (options.encryptHeaders) {
    u8 salt[SaltSize];
    randomBytes(salt, sizeof salt);
    headerCipher.setPassword(password, salt);
    head.setHeaderCipher(headerCipher);
  }
  if (!options.comment.empty()) {
    WriterEntry comment;
    if (!textCommentEntry(options.comment, comment))
      return PackStatus::failure(ExitCreate, "cannot convert the comment to UTF-16");
    head.addService(comment);
  }
  OutputSettings settings;
  settings.firstName = options.archive;
  settings.volumeSize = options.volumeSize;
  settings.oldNumbering = options.oldNumbering;
  buffer.resize(CopyStep);
  return output.begin(settings, head.bytes(), headerCipher);
}

// ---------------------------------------------------------------- entries from disk

WriterEntry ArchiveBuilder::Run::entryFor(const std::u16string& storedName,
                                          const ItemSource& source) {
  WriterEntry e;
  char ansi[PathCapacity * 3];
  if (!toNarrow(storedName.c_str(), ansi, sizeof ansi)) ansi[0] = 0;
  char oem[PathCapacity];
  ansiToOemText(ansi, oem, sizeof oem);
  e.name = oem;
  bool ascii = std::all_of(storedName.begin(), storedName.end(), [](char16_t c) { return c < 0x80; });
  if (!ascii || e.name != ansi) e.wideName = storedName;
  e.hostSystem = 2;

  // Time and attributes as the directory search reports them (the platform layer
  // gives the same bits on every system).
  e.attributes = AttrArchive;
  os::FoundItem item;
  if (!hasWildcards(source.narrow.c_str(), source.wide.c_str())) {
    os::SearchHandle search = os::findFirst(source.narrow.c_str(), source.wide.c_str(), item);
    if (search != os::InvalidSearch) {
      os::findClose(search);
      e.attributes = item.attributes & (os::AttrReadOnly | os::AttrHidden | os::AttrSystem |
                                        os::AttrArchive);
      if (item.attributes & os::AttrNormal) e.attributes |= AttrArchive;
      FileStamp stamp;
      if (fileTimeToStamp(item.writeTime, stamp)) {
        e.modified = stamp;
        e.dosTime = stampToDos(stamp);
      }
    }
  }
  return e;
}

PackStatus ArchiveBuilder::Run::addFolder(const std::u16string& storedName,
                                          const ItemSource& source) {
  WriterEntry e = entryFor(storedName, source);
  e.directory = true;
  e.attributes |= AttrDirectory;
  e.prepacked = true;
  std::unique_ptr<EntryJob> job(new EntryJob);
  job->e = std::move(e);
  job->ready = true;
  PackStatus written = submit(std::move(job));
  if (!written) return written;
  ++totals.folders;
  return addNtfsData(storedName, source);
}

PackStatus ArchiveBuilder::Run::addFile(const std::u16string& storedName,
                                        const ItemSource& source) {
  if (!announce(source.narrow)) return PackStatus::failure(ExitUserBreak, "");
  DiskFile in;
  in.reportErrors = true;
  if (!in.open(source.narrow.c_str(), source.wide.c_str()))
    return PackStatus::skipped("cannot open " + source.narrow + " (skipped)");
  WriterEntry e = entryFor(storedName, source);
  e.prepacked = true;
  if (!password.empty()) {
    e.password = password;
    randomBytes(e.salt, SaltSize);
  }
  const u64 length = static_cast<u64>(in.length());
  if (length > InMemoryLimit) {
    PackStatus streamed = streamLargeFile(e, in, length, source.narrow);
    wipeText(e.password);
    return streamed ? addNtfsData(storedName, source) : streamed;
  }

  std::unique_ptr<EntryJob> job(new EntryJob);
  std::vector<u8>& data = job->data;
  data.reserve(static_cast<size_t>(length));
  for (;;) {
    int n = in.read(buffer.data(), CopyStep);
    if (n <= 0) break;
    data.insert(data.end(), buffer.data(), buffer.data() + n);
    if (data.size() > InMemoryLimit)
      return PackStatus::failure(ExitFatal, source.narrow + " grew while it was read");
  }
  in.close();
  job->e = std::move(e);
  job->file = true;
  job->fileBytes = data.size();
  job->weight = data.size();
  PackStatus written = submit(std::move(job));
  return written ? addNtfsData(storedName, source) : written;
}

// ---------------------------------------------------------------- packing one entry

BlockMixer& ArchiveBuilder::Run::encoder(int worker) {
  os::Lock lock(encodersMutex);
  std::unique_ptr<BlockMixer>& made = encoders[size_t(worker)];
  if (!made) {
    BlockMixerOptions mix;
    mix.lzLevel = options.level;
    mix.ppm = options.ppmOptions;
    if (!options.filters) mix.filters = FilterOptions::none();
    mix.choice = choice;
    // The two trials of a segment at the best level run side by side (the bytes are the
    // same either way).
    mix.threads = options.threads == 1 ? 1 : 2;
    mix.progress = &Run::onProgress;
    made.reset(new BlockMixer(mix));
  }
  return *made;
}

void ArchiveBuilder::Run::pack(WriterEntry& e, const std::vector<u8>& data, int worker,
                               EntryJob* job) {
  e.method = MethodStored;
  e.packed.clear();
  if (options.level == 0 || data.empty() || looksIncompressible(data.data(), data.size())) {
    e.packed = data;
    return;
  }
  BlockMixer& mixer = encoder(worker);
  mixer.options().progressContext = job;
  // A solid entry continues the stream whatever kinds of blocks it holds.
  const bool solid = options.solid && streamStarted;
  mixer.encodeEntry(data.data(), data.size(), solid, e.packed);
  e.method = method;
  if (solid) e.extraFlags |= EntrySolid;
  if (options.solid) {
    // The encoder's state has moved on: the entry must stay packed for the next one.
    streamStarted = true;
    return;
  }
  if (e.packed.size() >= data.size()) {
    e.packed = data;
    e.method = MethodStored;
  }
}

// ---------------------------------------------------------------- large files

// A file too large to hold in memory: read in steps and streamed through the LZ encoder
// (stored when its head looks already packed, or at -m0) and the entry's cipher into the
// archive, which splits it across volumes as it goes. Its size is taken when it is
// opened: a file that shrinks meanwhile fails the run; bytes added later are left out.
PackStatus ArchiveBuilder::Run::streamLargeFile(WriterEntry& e, DiskFile& in, u64 size,
                                                const std::string& shown) {
  e.unpackedSize = size;
  u64 read = 0;
  // Reads the next step whole (short reads are retried), at most what the size allows.
  auto readStep = [&]() -> u32 {
    const u64 left = size - read;
    const u32 want = left < CopyStep ? static_cast<u32>(left) : CopyStep;
    u32 n = 0;
    while (n < want) {
      const int got = in.read(buffer.data() + n, want - n);
      if (got <= 0) break;
      n += static_cast<u32>(got);
    }
    return n;
  };
  // The entries before it are written first: this one goes to the archive as it is read.
  PackStatus drained = drain();
  if (!drained) return drained;
  u32 n = readStep();
  const bool packIt = options.level != 0 && !looksIncompressible(buffer.data(), n);
  // Large files are coded as LZ blocks even with -mc: choosing PPM blocks needs the whole
  // segment at hand. A solid entry continues the stream.
  const bool solid = packIt && options.solid && streamStarted;
  EntryStream stream(output, packIt ? &encoder(queue->workers()) : nullptr);
  stream.begin(e, solid, method);
  if (packIt && options.solid) streamStarted = true;
  while (n > 0) {
    PackStatus written = stream.write(buffer.data(), n);
    if (!written) return written;
    read += n;
    addProgress(n);
    if (read == size) break;
    n = readStep();
  }
  in.close();
  if (read != size) return PackStatus::failure(ExitFatal, shown + " shrank while it was read");
  PackStatus ended = stream.end();
  if (!ended) return ended;
  ++totals.files;
  totals.bytes += size;
  totals.packedBytes += stream.packedBytes();
  return ended;
}

// ---------------------------------------------------------------- NTFS data

PackStatus ArchiveBuilder::Run::addService(WriterEntry e) {
  // Stored: a service entry is decoded on its own, outside any solid stream.
  e.prepacked = true;
  e.method = MethodStored;
  e.unpackedSize = e.data.size();
  e.dataCrc = crc32Of(e.data.data(), e.data.size());
  e.packed = e.data;
  if (!password.empty()) {
    e.password = password;
    randomBytes(e.salt, SaltSize);
  }
  std::unique_ptr<EntryJob> job(new EntryJob);
  job->area = entryDataArea(e);
  job->e = std::move(e);
  job->kind = KindServiceEntry;
  job->ready = true;
  return submit(std::move(job));
}

PackStatus ArchiveBuilder::Run::addNtfsData(const std::u16string& storedName,
                                            const ItemSource& source) {
  for (NtfsRequest& r : options.ntfs) {
    if (r.item != storedName) continue;
    r.used = true;
    PackStatus added = addService(r.isStream ? streamEntry(r.streamName, r.data) : securityEntry(r.data));
    if (!added) return added;
  }
  if (!options.ntfsFromFiles || source.narrow.empty()) return PackStatus::ok();
  // Owner, group and discretionary list: what an ordinary account may read.
  const u32 information = 0x1 | 0x2 | 0x4;
  std::vector<u8> descriptor(512);
  u32 size = os::getFileSecurity(source.narrow.c_str(), source.wide.c_str(), information,
                                 descriptor.data(), static_cast<u32>(descriptor.size()));
  if (size > descriptor.size()) {
    descriptor.resize(size);
    size = os::getFileSecurity(source.narrow.c_str(), source.wide.c_str(), information,
                               descriptor.data(), size);
  }
  if (size != 0 && size <= descriptor.size() && isWellFormedDescriptor(descriptor.data(), size)) {
    descriptor.resize(size);
    PackStatus added = addService(securityEntry(descriptor));
    if (!added) return added;
  }
  return addOwnStreams(source);
}

namespace {
struct StreamList {
  std::vector<std::u16string> names;
  static void visit(void* context, const wchar* name) {
    static_cast<StreamList*>(context)->names.push_back(name);
  }
};
}  // namespace

PackStatus ArchiveBuilder::Run::addOwnStreams(const ItemSource& source) {
  StreamList streams;
  os::listStreams(source.narrow.c_str(), source.wide.c_str(), &StreamList::visit, &streams);
  for (const std::u16string& stream : streams.names) {
    // The zone marker and anything extraction would refuse are not stored.
    if (!isSafeStreamName(stream.data(), stream.size())) continue;
    const std::u16string wide = source.wide + stream;
    const std::string narrow = narrowName(wide);
    DiskFile in;
    in.reportErrors = false;
    if (!in.open(narrow.c_str(), wide.c_str())) {
      warn("cannot open the stream " + narrow + " (skipped)");
      continue;
    }
    std::vector<u8> data;
    bool tooLarge = false;
    for (;;) {
      const int n = in.read(buffer.data(), CopyStep);
      if (n <= 0) break;
      data.insert(data.end(), buffer.data(), buffer.data() + n);
      if (data.size() > InMemoryLimit) {
        warn("the stream " + narrow + " is too large (skipped)");
        tooLarge = true;
        break;
      }
    }
    if (tooLarge) continue;
    PackStatus added = addService(streamEntry(stream, data));
    if (!added) return added;
  }
  return PackStatus::ok();
}

// ---------------------------------------------------------------- the public steps

namespace {

// Reports a step's outcome once: its message as an error line (none after a stop
// request), its exit code recorded.
PackStatus reported(PackStatus status) {
  if (status.code == ExitSuccess) return status;
  if (!status.message.empty() && host().stopState() == StopRunning)
    host().logLine(status.message.c_str(), true);
  setExitCode(status.code);
  return status;
}

}  // namespace

ArchiveBuilder::ArchiveBuilder() : run_(new Run) {}
ArchiveBuilder::~ArchiveBuilder() = default;

PackStatus ArchiveBuilder::begin(const PackOptions& options) {
  run_->options = options;
  return reported(run_->begin());
}

PackStatus ArchiveBuilder::addFile(const std::u16string& storedName, const ItemSource& source) {
  return reported(run_->addFile(storedName, source));
}

PackStatus ArchiveBuilder::addFolder(const std::u16string& storedName, const ItemSource& source) {
  return reported(run_->addFolder(storedName, source));
}

PackStatus ArchiveBuilder::finish() {
  PackStatus drained = run_->drain();
  return reported(drained ? run_->output.finish() : drained);
}

const PackTotals& ArchiveBuilder::totals() const { return run_->totals; }
const std::vector<std::string>& ArchiveBuilder::volumes() const { return run_->output.volumes(); }
const std::vector<NtfsRequest>& ArchiveBuilder::ntfsRequests() const { return run_->options.ntfs; }

}  // namespace vuk
