// vuk a: creates an archive (or a set of volumes) from files and folders. Each file is
// packed by the LZ encoder (with the data filters that pay), with -mc by the PPM model, and
// at the best level by whichever of the two codes each segment smaller (pack/block_mixer.h);
// stored when packing does not pay (judged on the data's
// entropy first, so that solid streams need not undo an entry). Data and headers are
// encrypted on request with random salts. Files over 256 MiB are streamed: packed by the
// LZ encoder (or stored) piece by piece, and split across volumes as they are written.
// Names are stored with backslashes, in the OEM code page, with a UTF-16 twin when they
// hold anything beyond ASCII; times, attributes, empty files and folders are kept.
// The entries of a non-solid archive are packed by worker threads (-mt), and written in
// their order whichever finishes first (tools/vuk/pack_queue.h); a progress bar shows on
// a terminal.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "archive/disk_file.h"
#include "archive/format.h"
#include "crypto/crc32.h"
#include "extract/ntfs_data.h"
#include "extract/paths.h"
#include "pack/archive_output.h"
#include "pack/archive_writer.h"
#include "pack/block_mixer.h"
#include "pack/filter_emitter.h"
#include "pack/lz_encoder.h"
#include "pack/ppm_encoder.h"
#include "platform/platform.h"
#include "platform/threads.h"
#include "support/errors.h"
#include "support/file_stamp.h"
#include "support/text.h"
#include "tools/vuk/commands.h"
#include "tools/vuk/console_host.h"
#include "tools/vuk/pack_queue.h"
#include "tools/vuk/sfx_settings.h"

namespace vuk {
namespace tool {

namespace {

namespace fs = std::filesystem;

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

// One "ACL" or "STM" entry asked for on the command line, for the item stored as `item`
// (backslashes). The data is read and checked before the archive is begun.
struct NtfsRequest {
  std::u16string item;
  bool isStream = false;
  std::u16string streamName;   // ":name" as stored
  std::string dataFile;
  std::vector<u8> data;
  bool used = false;
};

struct CreateOptions {
  int level = LzDefaultLevel;   // 0 stored, 1..5 LZ
  bool solid = false;
  bool ppm = false;             // -mc: every compressed entry through the PPM model
  PpmEncoderOptions ppmOptions;
  bool filters = true;
  bool encryptData = false;
  bool encryptHeaders = false;
  bool passwordGiven = false;
  std::string password;         // never printed; wiped when the run ends
  u64 volumeSize = 0;           // 0: one file
  bool oldNumbering = false;    // arc.vuk, arc.v00, ... instead of arc.part1.vuk, ...
  std::string commentFile;      // -z FILE: the whole script
  std::string comment;          // the archive comment (from -z, or from the sfx settings)
  std::string sfxOut;           // --sfx OUT: a self-extracting program instead
  SfxSettings sfx;
  // NTFS data for named items: --acl NAME=FILE and --stream NAME:STREAM=FILE; with
  // --ntfs (Windows) every item's own security descriptor and streams.
  std::vector<NtfsRequest> ntfs;
  bool ntfsFromFiles = false;
  int threads = 0;              // -mt: 0 all processors
  bool quiet = false;           // -q: no summary line, no progress bar
  std::string archive;
  std::vector<std::string> inputs;
};

// Overwrites a secret before its memory is given back.
void wipe(std::string& secret) {
  volatile char* p = secret.empty() ? nullptr : &secret[0];
  for (size_t i = 0; i < secret.size(); ++i) p[i] = 0;
  secret.clear();
}

// Wipes a secret string when the scope that holds it ends.
struct SecretWiper {
  std::string& secret;
  ~SecretWiper() { wipe(secret); }
};

void randomBytes(u8* out, size_t n) {
  std::random_device device;
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<u8>(device());
}

// An item's two names for the file calls: narrow (ANSI) and UTF-16.
struct HostName {
  std::string narrow;
  std::u16string wide;
};

HostName hostName(const fs::path& path) {
  HostName n;
#ifdef _WIN32
  n.wide = path.u16string();  // the native form: nothing is lost
  char narrow[PathCapacity * 3];
  n.narrow = toNarrow(n.wide.c_str(), narrow, sizeof narrow) ? narrow : "";
#else
  n.narrow = path.native();
  std::vector<wchar> wide(n.narrow.size() + 1);
  if (toWide(n.narrow.c_str(), wide.data(), wide.size())) n.wide = wide.data();
#endif
  return n;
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

class StreamingArchive {
 public:
  ~StreamingArchive();
  bool begin(CreateOptions& options, u64 totalBytes);
  bool addFolder(const std::u16string& storedName, const HostName& source);
  bool addFile(const std::u16string& storedName, const HostName& source);
  // The "ACL" and "STM" entries of the item just added: those asked for by name, and
  // with --ntfs the item's own.
  bool addNtfsData(const std::u16string& storedName, const HostName& source);
  // Writes the entries still queued and the end of the archive.
  bool finish();

  u64 files = 0;
  u64 folders = 0;
  u64 bytes = 0;
  u64 packedBytes = 0;
  const std::vector<std::string>& volumes() const { return output_.volumes(); }

 private:
  struct EntryJob;
  WriterEntry entryFor(const std::u16string& storedName, const HostName& source);
  bool streamLargeFile(WriterEntry& e, DiskFile& in, u64 size, const std::string& shown);
  // Packs data into e.packed and sets e.method (stored when packing does not pay), with
  // the encoder of the given worker (the caller's: queue_->workers()).
  void pack(WriterEntry& e, const std::vector<u8>& data, int worker, EntryJob* job);
  BlockMixer& encoder(int worker);  // made on first use
  bool write(const WriterEntry& e, const std::vector<u8>& area, u8 kind = KindFileEntry);
  // Queues a job; writes the jobs that are finished, in order (and waits for the oldest
  // while the queue holds too much).
  bool submit(std::unique_ptr<EntryJob> job);
  bool writeJob(EntryJob& job);
  // Writes every queued job.
  bool drain();
  void addProgress(u64 bytes);
  static void onProgress(void* job, u64 bytes);
  // Writes one service entry, stored (and encrypted with the files' data).
  bool addService(WriterEntry e);

  CreateOptions* options_ = nullptr;
  std::string password_;        // of the entries' data; empty: not encrypted
  HeaderCipher headerCipher_;
  ArchiveOutput output_;
  std::vector<std::unique_ptr<BlockMixer>> encoders_;  // by worker; the caller's last
  os::Mutex encodersMutex_;
  std::unique_ptr<PackQueue> queue_;
  bool streamStarted_ = false;  // a packed entry is in the solid stream
  std::vector<u8> buffer_;
  u64 total_ = 0;               // bytes to pack, for the progress bar (0: no bar)
  std::atomic<u64> done_{0};
};

// One entry to write: a file whose data a worker packs (and encrypts), or an entry that
// is ready (folders, service entries).
struct StreamingArchive::EntryJob : PackQueue::Job {
  StreamingArchive* archive = nullptr;
  WriterEntry e;
  std::vector<u8> data;  // the file's data, until packed
  std::vector<u8> area;  // the data area as written
  u8 kind = KindFileEntry;
  bool file = false;     // counted among the files
  u64 fileBytes = 0;
  u64 reported = 0;      // bytes shown as done on the progress bar

  void work(int worker) override {
    e.unpackedSize = data.size();
    e.dataCrc = crc32Of(data.data(), data.size());
    archive->pack(e, data, worker, this);
    area = entryDataArea(e);
    e.packed = std::vector<u8>();  // the area holds it now
    data = std::vector<u8>();
    archive->addProgress(fileBytes - reported);
  }
};

StreamingArchive::~StreamingArchive() {
  queue_.reset();  // the workers end before what they use goes
  wipe(password_);
}

void StreamingArchive::addProgress(u64 bytes) {
  const u64 done = done_ += bytes;
  showProgress(total_, done, std::string());
}

void StreamingArchive::onProgress(void* job, u64 bytes) {
  EntryJob* j = static_cast<EntryJob*>(job);
  j->reported += bytes;
  j->archive->addProgress(bytes);
}

bool StreamingArchive::writeJob(EntryJob& job) {
  const bool ok = write(job.e, job.area, job.kind);
  wipe(job.e.password);
  if (!ok) return false;
  if (job.file) {
    ++files;
    bytes += job.fileBytes;
  }
  packedBytes += job.area.size();
  return true;
}

bool StreamingArchive::submit(std::unique_ptr<EntryJob> job) {
  job->archive = this;
  while (queue_->needsRoom(job->weight)) {
    std::unique_ptr<PackQueue::Job> oldest = queue_->next(true);
    if (!writeJob(static_cast<EntryJob&>(*oldest))) return false;
  }
  queue_->add(std::move(job));
  while (std::unique_ptr<PackQueue::Job> finished = queue_->next(false))
    if (!writeJob(static_cast<EntryJob&>(*finished))) return false;
  return true;
}

bool StreamingArchive::drain() {
  while (std::unique_ptr<PackQueue::Job> job = queue_->next(true))
    if (!writeJob(static_cast<EntryJob&>(*job))) return false;
  return true;
}

WriterEntry StreamingArchive::entryFor(const std::u16string& storedName, const HostName& source) {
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

bool StreamingArchive::begin(CreateOptions& options, u64 totalBytes) {
  options_ = &options;
  total_ = options.quiet ? 0 : totalBytes;
  // Workers pack the entries of a non-solid archive; a solid stream is one chain.
  const int threads = options.threads > 0 ? options.threads : os::processorCount();
  const int workers = options.solid || threads < 2 ? 0 : threads;
  queue_.reset(new PackQueue(workers, QueuedBytesLimit));
  encoders_.resize(size_t(queue_->workers()) + 1);
  if (options.encryptData || options.encryptHeaders) password_ = options.password;
  u16 flags = options.solid ? ArcSolid : 0;
  if (options.volumeSize != 0)
    flags |= ArcIsVolume | (options.oldNumbering ? 0 : ArcNewNumbering);
  ArchiveWriter head(flags);
  if (options.encryptHeaders) {
    u8 salt[SaltSize];
    randomBytes(salt, sizeof salt);
    headerCipher_.setPassword(password_, salt);
    head.setHeaderPassword(password_, salt);
  }
  if (!options.comment.empty() && !addCommentText(head, options.comment)) return false;
  OutputSettings settings;
  settings.firstName = options.archive;
  settings.volumeSize = options.volumeSize;
  settings.oldNumbering = options.oldNumbering;
  if (!output_.begin(settings, head.bytes(), headerCipher_)) {
    complain(output_.error());
    return false;
  }
  buffer_.resize(CopyStep);
  return true;
}

}  // namespace

bool addCommentText(ArchiveWriter& head, const std::string& comment) {
  std::vector<unsigned char> text(comment.begin(), comment.end());
  text.push_back(0);
  bool ascii = std::all_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x80; });
  if (ascii) {
    head.addComment(reinterpret_cast<const char*>(text.data()));
  } else {
    std::vector<wchar> wide(text.size());
    if (!toWide(reinterpret_cast<const char*>(text.data()), wide.data(), wide.size())) {
      complain("cannot convert the comment to UTF-16");
      return false;
    }
    head.addWideComment(wide.data());
  }
  return true;
}

namespace {

bool StreamingArchive::addFolder(const std::u16string& storedName, const HostName& source) {
  WriterEntry e = entryFor(storedName, source);
  e.directory = true;
  e.attributes |= AttrDirectory;
  e.prepacked = true;
  std::unique_ptr<EntryJob> job(new EntryJob);
  job->e = std::move(e);
  job->ready = true;
  if (!submit(std::move(job))) return false;
  ++folders;
  return addNtfsData(storedName, source);
}

BlockMixer& StreamingArchive::encoder(int worker) {
  const CreateOptions& o = *options_;
  os::Lock lock(encodersMutex_);
  std::unique_ptr<BlockMixer>& encoder_ = encoders_[size_t(worker)];
  if (!encoder_) {
    // -mc codes everything with the PPM model; the best level lets each segment of an
    // entry take whichever of LZ and PPM codes it smaller; the other levels use LZ.
    BlockMixerOptions mix;
    mix.lzLevel = o.level;
    mix.ppm = o.ppmOptions;
    if (!o.filters) mix.filters = FilterOptions::none();
    mix.choice = o.ppm ? BlockChoice::PpmOnly
                       : o.level == LzMaxLevel ? BlockChoice::Smaller : BlockChoice::LzOnly;
    // The two trials of a segment at the best level run side by side (the bytes are the
    // same either way).
    mix.threads = o.threads == 1 ? 1 : 2;
    mix.progress = &StreamingArchive::onProgress;
    encoder_.reset(new BlockMixer(mix));
  }
  return *encoder_;
}

void StreamingArchive::pack(WriterEntry& e, const std::vector<u8>& data, int worker, EntryJob* job) {
  const CreateOptions& o = *options_;
  e.method = MethodStored;
  e.packed.clear();
  if (o.level == 0 || data.empty() || looksIncompressible(data.data(), data.size())) {
    e.packed = data;
    return;
  }
  BlockMixer& encoder = this->encoder(worker);
  encoder.options().progressContext = job;
  // A solid entry continues the stream whatever kinds of blocks it holds.
  const bool solid = o.solid && streamStarted_;
  encoder.encodeEntry(data.data(), data.size(), solid, e.packed);
  e.method = static_cast<u8>(MethodStored + o.level);
  if (solid) e.extraFlags |= EntrySolid;
  if (o.solid) {
    // The encoder's state has moved on: the entry must stay packed for the next one.
    streamStarted_ = true;
    return;
  }
  if (e.packed.size() >= data.size()) {
    e.packed = data;
    e.method = MethodStored;
  }
}

bool StreamingArchive::addFile(const std::u16string& storedName, const HostName& source) {
  DiskFile in;
  in.reportErrors = true;
  if (!in.open(source.narrow.c_str(), source.wide.c_str())) {
    complain("cannot open " + source.narrow + " (skipped)");
    setExitCode(ExitWarning);
    return true;
  }
  WriterEntry e = entryFor(storedName, source);
  e.prepacked = true;
  if (!password_.empty()) {
    e.password = password_;
    randomBytes(e.salt, SaltSize);
  }
  const u64 length = static_cast<u64>(in.length());
  if (length > InMemoryLimit) {
    const bool ok = streamLargeFile(e, in, length, source.narrow);
    wipe(e.password);
    return ok && addNtfsData(storedName, source);
  }

  std::unique_ptr<EntryJob> job(new EntryJob);
  std::vector<u8>& data = job->data;
  data.reserve(static_cast<size_t>(length));
  for (;;) {
    int n = in.read(buffer_.data(), CopyStep);
    if (n <= 0) break;
    data.insert(data.end(), buffer_.data(), buffer_.data() + n);
    if (data.size() > InMemoryLimit) {
      complain(source.narrow + " grew while it was read");
      return false;
    }
  }
  in.close();
  showProgress(total_, done_, source.narrow);
  job->e = std::move(e);
  job->file = true;
  job->fileBytes = data.size();
  job->weight = data.size();
  if (!submit(std::move(job))) return false;
  return addNtfsData(storedName, source);
}

// A file too large to hold in memory: read in steps and streamed through the LZ encoder
// (stored when its head looks already packed, or at -m0) and the entry's cipher into the
// archive, which splits it across volumes as it goes. Its size is taken when it is
// opened: a file that shrinks meanwhile fails the run; bytes added later are left out.
bool StreamingArchive::streamLargeFile(WriterEntry& e, DiskFile& in, u64 size,
                                       const std::string& shown) {
  const CreateOptions& o = *options_;
  e.unpackedSize = size;
  u64 done = 0;
  // Reads the next step whole (short reads are retried), at most what the size allows.
  auto readStep = [&]() -> u32 {
    const u64 left = size - done;
    const u32 want = left < CopyStep ? static_cast<u32>(left) : CopyStep;
    u32 n = 0;
    while (n < want) {
      const int got = in.read(buffer_.data() + n, want - n);
      if (got <= 0) break;
      n += static_cast<u32>(got);
    }
    return n;
  };
  // The entries before it are written first: this one goes to the archive as it is read.
  if (!drain()) return false;
  showProgress(total_, done_, shown);
  u32 n = readStep();
  const bool packIt = o.level != 0 && !looksIncompressible(buffer_.data(), n);
  // Large files are coded as LZ blocks even with -mc: choosing PPM blocks needs the whole
  // segment at hand. A solid entry continues the stream.
  const bool solid = packIt && o.solid && streamStarted_;
  EntryStream stream(output_, packIt ? &encoder(queue_->workers()) : nullptr);
  if (!stream.begin(e, solid, static_cast<u8>(MethodStored + o.level))) {
    complain(output_.error());
    return false;
  }
  if (packIt && o.solid) streamStarted_ = true;
  while (n > 0) {
    if (!stream.write(buffer_.data(), n)) {
      complain(output_.error());
      return false;
    }
    done += n;
    addProgress(n);
    if (done == size) break;
    n = readStep();
  }
  in.close();
  if (done != size) {
    complain(shown + " shrank while it was read");
    return false;
  }
  if (!stream.end()) {
    complain(output_.error());
    return false;
  }
  ++files;
  bytes += size;
  packedBytes += stream.packedBytes();
  return true;
}

bool StreamingArchive::write(const WriterEntry& e, const std::vector<u8>& area, u8 kind) {
  if (output_.writeEntry(e, area, kind)) return true;
  complain(output_.error());
  return false;
}

bool StreamingArchive::addService(WriterEntry e) {
  // Stored: a service entry is decoded on its own, outside any solid stream.
  e.prepacked = true;
  e.method = MethodStored;
  e.unpackedSize = e.data.size();
  e.dataCrc = crc32Of(e.data.data(), e.data.size());
  e.packed = e.data;
  if (!password_.empty()) {
    e.password = password_;
    randomBytes(e.salt, SaltSize);
  }
  std::unique_ptr<EntryJob> job(new EntryJob);
  job->area = entryDataArea(e);
  job->e = std::move(e);
  job->kind = KindServiceEntry;
  job->ready = true;
  return submit(std::move(job));
}

namespace {
struct StreamList {
  std::vector<std::u16string> names;
  static void visit(void* context, const wchar* name) {
    static_cast<StreamList*>(context)->names.push_back(name);
  }
};
}  // namespace

bool StreamingArchive::addNtfsData(const std::u16string& storedName, const HostName& source) {
  for (NtfsRequest& r : options_->ntfs) {
    if (r.item != storedName) continue;
    r.used = true;
    if (!addService(r.isStream ? streamEntry(r.streamName, r.data) : securityEntry(r.data)))
      return false;
  }
  if (!options_->ntfsFromFiles || source.narrow.empty()) return true;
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
    if (!addService(securityEntry(descriptor))) return false;
  }
  StreamList streams;
  os::listStreams(source.narrow.c_str(), source.wide.c_str(), &StreamList::visit, &streams);
  for (const std::u16string& stream : streams.names) {
    // The zone marker and anything extraction would refuse are not stored.
    if (!isSafeStreamName(stream.data(), stream.size())) continue;
    const std::u16string wide = source.wide + stream;
    std::string narrow;
    char buffer[PathCapacity * 3];
    if (toNarrow(wide.c_str(), buffer, sizeof buffer)) narrow = buffer;
    DiskFile in;
    in.reportErrors = false;
    if (!in.open(narrow.c_str(), wide.c_str())) {
      complain("cannot open the stream " + narrow + " (skipped)");
      setExitCode(ExitWarning);
      continue;
    }
    std::vector<u8> data;
    bool tooLarge = false;
    for (;;) {
      const int n = in.read(buffer_.data(), CopyStep);
      if (n <= 0) break;
      data.insert(data.end(), buffer_.data(), buffer_.data() + n);
      if (data.size() > InMemoryLimit) {
        complain("the stream " + narrow + " is too large (skipped)");
        setExitCode(ExitWarning);
        tooLarge = true;
        break;
      }
    }
    if (!tooLarge && !addService(streamEntry(stream, data))) return false;
  }
  return true;
}

bool StreamingArchive::finish() { return drain() && output_.finish(); }

// Items in a stable order: names sorted byte-wise within each folder.
std::vector<fs::directory_entry> sortedChildren(const fs::path& folder) {
  std::vector<fs::directory_entry> children;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    children.push_back(*it);
  if (ec) complain("cannot read the folder " + folder.string());
  std::sort(children.begin(), children.end(),
            [](const fs::directory_entry& a, const fs::directory_entry& b) {
              return a.path().filename().native() < b.path().filename().native();
            });
  return children;
}

// The bytes of the regular files under the inputs (symbolic links not followed), for the
// progress bar.
u64 inputBytes(const std::vector<std::string>& inputs) {
  u64 total = 0;
  for (const std::string& input : inputs) {
    std::error_code ec;
    fs::file_status status = fs::symlink_status(input, ec);
    if (ec) continue;
    if (fs::is_regular_file(status)) {
      total += fs::file_size(input, ec);
    } else if (fs::is_directory(status)) {
      for (fs::recursive_directory_iterator it(input, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e2;
        if (it->is_regular_file(e2) && !it->is_symlink(e2)) total += it->file_size(e2);
      }
    }
  }
  return total;
}

std::u16string componentName(const fs::path& path) {
  return hostName(path.filename()).wide;
}

bool addTree(StreamingArchive& archive, const fs::path& path, const std::u16string& storedName,
             const fs::path& archivePath, const std::vector<std::string>& volumes) {
  std::error_code ec;
  fs::file_status status = fs::symlink_status(path, ec);
  if (ec) {
    complain("cannot read " + path.string() + " (skipped)");
    setExitCode(ExitWarning);
    return true;
  }
  if (fs::is_symlink(status)) {
    complain(path.string() + " is a symbolic link: skipped");
    return true;
  }
  if (fs::equivalent(path, archivePath, ec)) return true;  // not the archive into itself
  for (const std::string& volume : volumes)
    if (fs::equivalent(path, fs::path(volume), ec)) return true;
  HostName source = hostName(path);
  if (fs::is_directory(status)) {
    for (const fs::directory_entry& child : sortedChildren(path)) {
      std::u16string childName = storedName;
      if (!childName.empty()) childName += u'\\';
      childName += componentName(child.path());
      if (!addTree(archive, child.path(), childName, archivePath, volumes)) return false;
    }
    // The folder comes after its contents: extraction sets a folder's time when it meets
    // the folder's entry, and writing files into it later would change that time again.
    if (!storedName.empty() && !archive.addFolder(storedName, source)) return false;
    return true;
  }
  if (!fs::is_regular_file(status)) {
    complain(path.string() + " is not a regular file: skipped");
    return true;
  }
  return archive.addFile(storedName, source);
}

// "-v SIZE": bytes, or with a k, m or g suffix (powers of 1024).
bool parseSize(const std::string& text, u64& size) {
  size_t end = 0;
  u64 n = 0;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
    if (n > (~0ull - 9) / 10) return false;  // no wrap-around on long numbers
    n = n * 10 + static_cast<u64>(text[end++] - '0');
  }
  if (end == 0) return false;
  std::string suffix = text.substr(end);
  int shift = 0;
  if (suffix == "k" || suffix == "K") shift = 10;
  else if (suffix == "m" || suffix == "M") shift = 20;
  else if (suffix == "g" || suffix == "G") shift = 30;
  else if (!suffix.empty()) return false;
  if (n == 0 || n > (~0ull >> shift)) return false;
  size = n << shift;
  return true;
}

// "-mc" or "-mc:o=8:mem=32": PPM with its model order and memory (MiB).
bool parsePpm(const std::string& a, CreateOptions& options) {
  options.ppm = true;
  size_t at = 3;
  while (at < a.size()) {
    if (a[at] != ':') return false;
    size_t next = a.find(':', at + 1);
    std::string item = a.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
    at = next == std::string::npos ? a.size() : next;
    size_t eq = item.find('=');
    if (eq == std::string::npos || eq + 1 >= item.size()) return false;
    std::string key = item.substr(0, eq), value = item.substr(eq + 1);
    if (!std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        value.size() > 4)
      return false;
    int n = std::stoi(value);
    if (key == "o" && n >= 2 && n <= 64) options.ppmOptions.order = n;
    else if (key == "mem" && n >= 1 && n <= 256) options.ppmOptions.memoryMb = n;
    else return false;
  }
  return true;
}

// An item name as stored: UTF-16 with backslashes, without leading or trailing ones.
std::u16string storedItemName(const std::string& text) {
  std::vector<wchar> wide(text.size() + 1);
  if (!toWide(text.c_str(), wide.data(), wide.size())) return std::u16string();
  std::u16string name(wide.data());
  for (char16_t& c : name)
    if (c == u'/') c = u'\\';
  while (!name.empty() && name.back() == u'\\') name.pop_back();
  while (!name.empty() && name.front() == u'\\') name.erase(name.begin());
  return name;
}

// "--acl NAME=FILE": FILE holds a self-relative security descriptor for the item stored
// as NAME. "--stream NAME:STREAM=FILE": the item's stream STREAM (or STREAM:$DATA) gets
// FILE's contents. NAME is the item's name in the archive ('/' or '\\' between folders);
// the first ':' ends it, and the first '=' after that ends the stream name.
bool parseNtfsRequest(const std::string& text, bool isStream, CreateOptions& options) {
  NtfsRequest r;
  r.isStream = isStream;
  size_t nameEnd = isStream ? text.find(':') : text.find('=');
  const size_t eq = text.find('=', nameEnd == std::string::npos ? 0 : nameEnd);
  if (nameEnd == std::string::npos || eq == std::string::npos || nameEnd == 0 ||
      eq + 1 >= text.size()) {
    complain(isStream ? "--stream wants NAME:STREAM=FILE" : "--acl wants NAME=FILE");
    return false;
  }
  r.item = storedItemName(text.substr(0, nameEnd));
  r.dataFile = text.substr(eq + 1);
  if (r.item.empty()) {
    complain("no item name in " + text);
    return false;
  }
  std::vector<unsigned char> data;
  if (!readWholeFile(r.dataFile, data)) return false;
  r.data.assign(data.begin(), data.end());
  if (isStream) {
    std::vector<wchar> wide(eq - nameEnd + 1);
    if (!toWide(text.substr(nameEnd, eq - nameEnd).c_str(), wide.data(), wide.size())) {
      complain("cannot convert the stream name in " + text);
      return false;
    }
    r.streamName = wide.data();
    if (!isSafeStreamName(r.streamName.data(), r.streamName.size())) {
      complain("the stream name in " + text + " would be refused when extracted (no path "
               "separators, not the item's data or its zone marker)");
      return false;
    }
  } else if (!isWellFormedDescriptor(r.data.data(), r.data.size())) {
    complain(r.dataFile + " does not hold a self-relative security descriptor");
    return false;
  }
  options.ntfs.push_back(std::move(r));
  return true;
}

bool parseCreateOptions(const Args& args, CreateOptions& options) {
  bool levelGiven = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.size() == 3 && a[0] == '-' && a[1] == 'm' && a[2] >= '0' && a[2] <= '5') {
      options.level = a[2] - '0';
      levelGiven = true;
    } else if (a.compare(0, 3, "-mc") == 0) {
      if (!parsePpm(a, options)) {
        complain("bad PPM option " + a + " (-mc[:o=2..64][:mem=1..256])");
        return false;
      }
    } else if (a == "--no-filters") {
      options.filters = false;
    } else if (a == "-s") {
      options.solid = true;
    } else if (a.compare(0, 3, "-hp") == 0) {
      options.encryptHeaders = options.encryptData = true;
      if (a.size() > 3) options.password = a.substr(3), options.passwordGiven = true;
    } else if (a.compare(0, 2, "-p") == 0) {
      options.encryptData = true;
      if (a.size() > 2) options.password = a.substr(2), options.passwordGiven = true;
    } else if (a == "--password-file" && i + 1 < args.size()) {
      if (!readFirstLine(args[++i], options.password)) return false;
      options.passwordGiven = true;
    } else if (a.compare(0, 3, "-mt") == 0) {
      // -mt N or -mtN: threads (1: one; default: every processor).
      std::string n = a.size() > 3 ? a.substr(3) : (i + 1 < args.size() ? args[++i] : std::string());
      if (n.empty() || n.size() > 3 || !std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
          std::stoi(n) < 1) {
        complain("bad thread count for -mt (1..999)");
        return false;
      }
      options.threads = std::stoi(n);
    } else if (a == "-q") {
      options.quiet = true;
    } else if (a == "-vold") {
      options.oldNumbering = true;
    } else if (a == "-v" && i + 1 < args.size()) {
      if (!parseSize(args[++i], options.volumeSize)) {
        complain("bad volume size " + args[i] + " (a number with k, m or g)");
        return false;
      }
    } else if (a == "-z" && i + 1 < args.size()) {
      options.commentFile = args[++i];
    } else if ((a == "--acl" || a == "--stream") && i + 1 < args.size()) {
      if (!parseNtfsRequest(args[++i], a == "--stream", options)) return false;
    } else if (a == "--ntfs") {
#ifdef _WIN32
      options.ntfsFromFiles = true;
#else
      complain("--ntfs reads security data and streams from NTFS: Windows only (give "
               "--acl and --stream instead)");
      return false;
#endif
    } else if (a == "--sfx" && i + 1 < args.size()) {
      options.sfxOut = args[++i];
    } else if (const int taken = takeSfxOption(args, i, options.sfx)) {
      if (taken < 0) return false;
    } else if (a.size() > 1 && a[0] == '-') {
      complain("unknown or incomplete option " + a);
      return false;
    } else if (options.archive.empty() && options.sfxOut.empty()) {
      options.archive = a;
    } else {
      options.inputs.push_back(a);
    }
  }
  if (!options.sfxOut.empty()) {
    // The archive is written beside the program, then follows the module into it.
    if (!options.archive.empty()) options.inputs.insert(options.inputs.begin(), options.archive);
    options.archive = options.sfxOut + ".vuk-part";
    if (options.volumeSize != 0) {
      complain("--sfx makes one program: for volumes, run vuk a -v, then vuk sfx on the first");
      return false;
    }
  } else if (!options.sfx.script.empty() || !options.sfx.module.empty() ||
             !options.sfx.langFile.empty()) {
    complain("the self-extractor's options need --sfx OUT.exe");
    return false;
  }
  if (!options.sfx.script.empty() && !options.commentFile.empty()) {
    complain("-z gives the whole script: it does not mix with the script options");
    return false;
  }
  if (!sfxScriptText(options.sfx, options.comment)) return false;
  if (options.ppm && !levelGiven) options.level = LzMaxLevel;
  if (options.ppm && options.level == 0) {
    complain("-mc and -m0 contradict each other");
    return false;
  }
  if (options.archive.empty() || options.inputs.empty()) {
    complain("usage: vuk a [-m0..-m5] [-mc[:o=N][:mem=MB]] [-s] [-mt N] [-q] [-p[PW]|-hp[PW]] "
             "[-v SIZE [-vold]] [-z FILE] [--acl NAME=FILE] [--stream NAME:STREAM=FILE] "
             "[--ntfs] ARCHIVE PATH...\n"
             "       vuk a --sfx OUT.exe [sfx options] [options] PATH...");
    return false;
  }
  return true;
}

}  // namespace

int runCreate(const Args& args) {
  CreateOptions options;
  const bool parsed = parseCreateOptions(args, options);
  SecretWiper wiper{options.password};
  if (!parsed) return UsageError;
  if ((options.encryptData || options.encryptHeaders) && !options.passwordGiven) {
    std::string again;
    if (!readHidden("Password: ", options.password) || !readHidden("Again: ", again)) {
      complain("no terminal to ask for the password: give -pPASSWORD or --password-file");
      wipe(again);
      return UsageError;
    }
    const bool same = again == options.password;
    wipe(again);
    if (!same) {
      complain("the passwords differ");
      return UsageError;
    }
  }
  if ((options.encryptData || options.encryptHeaders) && options.password.empty()) {
    complain("the password is empty");
    return UsageError;
  }
  if (options.password.size() >= PasswordCapacity) {
    complain("the password is too long");
    return UsageError;
  }
  if (!options.commentFile.empty()) {
    std::vector<unsigned char> text;
    if (!readWholeFile(options.commentFile, text)) return ExitCreate;
    options.comment.assign(text.begin(), text.end());
  }
  std::string module;
  if (!options.sfxOut.empty() && !findModule(options.sfx, module)) return ExitOpen;
  options.sfx.module = module;
  ConsoleSettings console;
  installConsoleHost(console);
  resetErrors();

  fs::path archivePath(options.archive);
  // The archive written for --sfx is a step on the way: it goes whatever happens.
  struct PartRemover {
    std::string name;
    ~PartRemover() {
      if (!name.empty()) std::remove(name.c_str());
    }
  } part{options.sfxOut.empty() ? std::string() : options.archive};
  std::vector<std::string> skipped;  // the program itself is not packed into itself
  std::unique_ptr<StreamingArchive> archive(new StreamingArchive);
  if (!archive->begin(options, options.quiet ? 0 : inputBytes(options.inputs))) return ExitCreate;
  for (const std::string& input : options.inputs) {
    fs::path path(input);
    // "dir/" stores the folder's contents; "dir" stores the folder with its name.
    bool contentsOnly = !input.empty() && isSeparator(input.back());
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec))) {
      complain(input + " does not exist");
      setExitCode(ExitOpen);
      continue;
    }
    fs::path named = path;
    while (!named.empty() && !named.has_filename()) named = named.parent_path();
    // "." and ".." (also "dir/.") name a folder without naming it: its contents are
    // stored, never a component "." or an entry for the folder itself.
    if (named.filename() == "." || named.filename() == "..") contentsOnly = true;
    std::u16string storedName = contentsOnly ? std::u16string() : componentName(named);
    skipped = archive->volumes();
    if (!options.sfxOut.empty()) skipped.push_back(options.sfxOut);
    if (!addTree(*archive, path, storedName, archivePath, skipped))
      return exitCode() == ExitCreate ? ExitCreate : ExitFatal;  // a volume not made: 9
  }
  if (!archive->finish()) return ExitWrite;
  if (!options.sfxOut.empty()) {
    std::vector<unsigned char> bytes;
    if (!readWholeFile(options.archive, bytes)) return ExitOpen;
    const int code = writeSfxProgram(options.sfx, options.archive, bytes, options.sfxOut);
    if (code != 0) return code;
  }
  clearProgress();
  for (const NtfsRequest& r : options.ntfs) {
    if (r.used) continue;
    char name[PathCapacity * 3];
    if (!toNarrow(r.item.c_str(), name, sizeof name)) name[0] = 0;
    complain(std::string("no item ") + name + " was archived for " + r.dataFile);
    setExitCode(ExitWarning);
  }
  if (options.quiet) return exitCode();
  std::printf("%s: %llu file(s), %llu folder(s), %llu bytes, %llu packed",
              options.sfxOut.empty() ? archive->volumes().front().c_str() : options.sfxOut.c_str(),
              static_cast<unsigned long long>(archive->files),
              static_cast<unsigned long long>(archive->folders),
              static_cast<unsigned long long>(archive->bytes),
              static_cast<unsigned long long>(archive->packedBytes));
  if (archive->volumes().size() > 1)
    std::printf(", %llu volumes", static_cast<unsigned long long>(archive->volumes().size()));
  std::printf("\n");
  return exitCode();
}

}  // namespace tool
}  // namespace vuk
