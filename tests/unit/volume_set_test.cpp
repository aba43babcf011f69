// Volume sets. Written by ArchiveOutput: entries held whole or streamed through the LZ
// encoder in pieces, split across small volumes (plain, encrypted data, encrypted
// headers, solid), extracted back exactly. Read when they are not what they claim: a file
// of another set (or no set at all) under the next volume's name, in the middle of a
// split entry and at a volume boundary, and volumes cut short. Whatever the damage, the
// run ends with its message and exit code, writes nothing from the foreign archive and
// leaves no half-written file.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "archive/format.h"
#include "crypto/crc32.h"
#include "extract/extraction.h"
#include "harness/archive_fixture.h"
#include "pack/archive_output.h"
#include "pack/archive_writer.h"
#include "pack/block_mixer.h"
#include "platform/platform.h"
#include "support/errors.h"
#include "support/text.h"

namespace vuk {
namespace {

using testing::bytesOf;
using testing::fileEntry;
using testing::splitPart;

std::string sample(size_t n, int seed) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(i * (7 + seed) + (i >> 8)));
  return s;
}

class VolumeSet : public testing::DestinationFixture {
 protected:
  // set.partN.vuk, N = 1..3: split.bin (or `name`) runs through all three; tail.txt
  // follows it in the last one.
  void writeSet(const std::string& prefix, const std::string& whole,
                const std::string& name = "split.bin") {
    for (size_t i = 0; i < 3; ++i) {
      ArchiveWriter w(ArcIsVolume | ArcNewNumbering);
      w.addFile(splitPart(name, whole, i, 3));
      if (i == 2) w.addFile(fileEntry("tail.txt", "tail"));
      w.addEnd(i == 2 ? 0 : EndMoreVolumes);
      ASSERT_TRUE(w.save(volume(prefix, i + 1)));
    }
  }
  std::string volume(const std::string& prefix, size_t n) const {
    return scratch.file(prefix + ".part" + std::to_string(n) + ".vuk");
  }

  int extract(const std::string& first, const char* password = "") {
    clearLog();
    resetErrors();
    ExtractOptions options;
    copyText(options.password, password);
    return extractWith(options, first);
  }
};

// Text-like data that packs, but not to nothing: words from a small list.
std::string wordy(size_t n, u32 seed) {
  static const char* words[] = {"volume ", "split ", "entry ", "window ", "cipher ",
                                "header ", "stream ", "archive\n"};
  std::string s;
  while (s.size() < n) {
    seed = seed * 1103515245u + 12345u;
    s += words[(seed >> 16) & 7];
  }
  s.resize(n);
  return s;
}

TEST_F(VolumeSet, WriterSplitsEntriesAcrossVolumes) {
  const std::string big = wordy(300000, 1);
  const std::string second = wordy(70000, 2) + sample(5000, 5);
  struct Case {
    const char* what;
    u64 volumeSize;
    const char* dataPassword;    // "" : not encrypted
    const char* headerPassword;  // "" : plain headers
    bool oldNumbering;
    bool lz;                     // streamed entries packed (else stored)
    bool solid;
  } cases[] = {
      {"stored, plain", 4000, "", "", false, false, false},
      {"stored, encrypted data, extension numbers", 3000, "pw", "", true, false, false},
      {"packed, plain", 9000, "", "", false, true, false},
      {"packed solid, encrypted headers", 9000, "pw", "pw", false, true, true},
      {"one file, packed and encrypted", 0, "pw", "", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    u16 flags = c.solid ? ArcSolid : 0;
    if (c.volumeSize != 0) flags |= ArcIsVolume | (c.oldNumbering ? 0 : ArcNewNumbering);
    ArchiveWriter head(flags);
    HeaderCipher cipher;
    const u8 salt[SaltSize] = {9, 8, 7, 6, 5, 4, 3, 2};
    if (c.headerPassword[0] != 0) {
      head.setHeaderPassword(c.headerPassword, salt);
      cipher.setPassword(c.headerPassword, salt);
    }
    head.addComment("comment of the first volume");
    OutputSettings settings;
    settings.firstName = scratch.file("w.vuk");
    settings.volumeSize = c.volumeSize;
    settings.oldNumbering = c.oldNumbering;
    ArchiveOutput out;
    const PackStatus begun = out.begin(settings, head.bytes(), cipher);
    ASSERT_TRUE(begun) << begun.message;

    auto encrypted = [&](WriterEntry e) {
      if (c.dataPassword[0] != 0) {
        e.password = c.dataPassword;
        e.salt[0] = 0x42;
      }
      return e;
    };
    WriterEntry small = encrypted(fileEntry("a.txt", "held whole"));
    small.prepacked = true;
    small.packed = small.data;
    small.unpackedSize = small.data.size();
    small.dataCrc = crc32Of(small.data.data(), small.data.size());
    ASSERT_TRUE(out.writeEntry(small, entryDataArea(small)));
    WriterEntry folder;
    folder.name = "dir";
    folder.directory = true;
    folder.attributes = AttrDirectory;
    ASSERT_TRUE(out.writeEntry(folder, {}));

    // Two streamed entries, the second continuing the first's solid stream, and an entry
    // held whole after them in the same stream.
    BlockMixerOptions mix;
    mix.choice = BlockChoice::LzOnly;
    BlockMixer lz(mix);
    for (int i = 0; i < 2; ++i) {
      const std::string& data = i == 0 ? big : second;
      WriterEntry e = encrypted(fileEntry(i == 0 ? "dir\\big.txt" : "second.bin", ""));
      e.unpackedSize = data.size();
      EntryStream stream(out, c.lz ? &lz : nullptr);
      stream.begin(e, c.solid && i == 1, static_cast<u8>(MethodStored + 3));
      for (size_t at = 0; at < data.size(); at += 7777) {
        const size_t n = std::min<size_t>(7777, data.size() - at);
        ASSERT_TRUE(stream.write(reinterpret_cast<const u8*>(data.data()) + at, n));
      }
      const PackStatus ended = stream.end();
      ASSERT_TRUE(ended) << ended.message;
      if (c.lz) EXPECT_LT(stream.packedBytes(), data.size() / 2);
    }
    const std::string third = wordy(20000, 3);
    WriterEntry t = encrypted(fileEntry("third.txt", third));
    t.prepacked = true;
    t.unpackedSize = third.size();
    t.dataCrc = crc32Of(third.data(), third.size());
    t.packed = t.data;
    if (c.lz) {
      t.packed.clear();
      lz.encodeEntry(t.data.data(), t.data.size(), c.solid, t.packed);
      t.method = static_cast<u8>(MethodStored + 3);
      if (c.solid) t.extraFlags |= EntrySolid;
    }
    ASSERT_TRUE(out.writeEntry(t, entryDataArea(t)));
    ASSERT_TRUE(out.finish());

    const std::vector<std::string>& volumes = out.volumes();
    if (c.volumeSize != 0) {
      EXPECT_GT(volumes.size(), 3u);
      for (const std::string& v : volumes) {
        std::string bytes;
        ASSERT_TRUE(readWholeFile(v, bytes));
        EXPECT_LE(bytes.size(), c.volumeSize) << v;
      }
      EXPECT_NE(volumes[1].find(c.oldNumbering ? "w.v00" : "w.part2.vuk"), std::string::npos);
    }
    clearDestination();
    os::deleteFile("dir/big.txt", nullptr);
    host->password = c.dataPassword;
    EXPECT_EQ(ExitSuccess, extract(volumes[0], c.headerPassword));
    EXPECT_TRUE(host->errorLines().empty()) << host->errorLines()[0];
    EXPECT_EQ("held whole", contents("a.txt"));
    EXPECT_TRUE(big == contents("dir/big.txt"));
    EXPECT_TRUE(second == contents("second.bin"));
    EXPECT_TRUE(third == contents("third.txt"));
  }
}

TEST_F(VolumeSet, StreamRefusesADifferentSize) {
  ArchiveWriter head;
  HeaderCipher cipher;
  OutputSettings settings;
  settings.firstName = scratch.file("s.vuk");
  for (size_t given : {size_t(99), size_t(101)}) {
    ArchiveOutput out;
    ASSERT_TRUE(out.begin(settings, head.bytes(), cipher));
    WriterEntry e = fileEntry("f", "");
    e.unpackedSize = 100;
    EntryStream stream(out, nullptr);
    stream.begin(e, false, MethodStored);
    const std::string data(given, 'x');
    const PackStatus wrote = stream.write(reinterpret_cast<const u8*>(data.data()), data.size());
    const PackStatus ended = wrote ? stream.end() : wrote;
    EXPECT_FALSE(ended) << given;
    EXPECT_EQ(ended.code, ExitFatal) << given;
  }
}

TEST_F(VolumeSet, FileOfAnotherSetInTheMiddleOfAnEntry) {
  const std::string whole = sample(30000, 0);
  const std::string otherWhole = sample(30000, 1);
  writeSet("other", otherWhole, "other.bin");
  struct Case {
    const char* what;
    std::vector<u8> second;  // what stands under the name of set.part2.vuk
  };
  ArchiveWriter plain;  // not a volume at all
  plain.addFile(fileEntry("other.txt", "not of this set"));
  plain.addEnd();
  ArchiveWriter firstOfOther(ArcIsVolume | ArcNewNumbering);
  firstOfOther.addFile(fileEntry("other.txt", "first volume of another set"));
  firstOfOther.addFile(splitPart("other.bin", otherWhole, 0, 3));
  firstOfOther.addEnd(EndMoreVolumes);
  ArchiveWriter sameNameOtherSize(ArcIsVolume | ArcNewNumbering);
  sameNameOtherSize.addFile(splitPart("split.bin", whole + "x", 1, 3));
  sameNameOtherSize.addEnd(EndMoreVolumes);
  std::string secondOfOther;
  ASSERT_TRUE(readWholeFile(volume("other", 2), secondOfOther));
  const Case cases[] = {
      {"an archive that is not a volume", plain.bytes()},
      {"the first volume of another set", firstOfOther.bytes()},
      {"the second volume of another set", bytesOf(secondOfOther)},
      {"a continuation of another size", sameNameOtherSize.bytes()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeSet("set", whole);
    ASSERT_TRUE(writeWholeFile(volume("set", 2), std::string(c.second.begin(), c.second.end())));
    clearDestination();
    host->nextVolumes.clear();
    // Cancel at the prompt: the entry cannot be completed, nothing else is read.
    host->withdrawnErrors = 0;
    EXPECT_EQ(ExitCorrupt, extract(volume("set", 1)));
    EXPECT_TRUE(host->hasLine("The required volume is absent"));
    EXPECT_EQ(0, host->withdrawnErrors);  // not corrected: the refusal stays an error
    EXPECT_TRUE(host->hasLine("CRC failed in split.bin"));
    EXPECT_FALSE(host->hasLine("Packed data CRC failed"));
    EXPECT_FALSE(fileExists("split.bin"));
    EXPECT_FALSE(fileExists("other.txt"));
    EXPECT_FALSE(fileExists("other.bin"));

    // The right volume given at the prompt (the one after it is named from that name):
    // the set is read to its end.
    ArchiveWriter right(ArcIsVolume | ArcNewNumbering);
    right.addFile(splitPart("split.bin", whole, 1, 3));
    right.addEnd(EndMoreVolumes);
    ASSERT_TRUE(right.save(volume("moved", 2)));
    std::string third;
    ASSERT_TRUE(readWholeFile(volume("set", 3), third));
    ASSERT_TRUE(writeWholeFile(volume("moved", 3), third));
    host->nextVolumes = {volume("moved", 2)};
    host->withdrawnErrors = 0;
    EXPECT_EQ(ExitSuccess, extract(volume("set", 1))) << host->errorLines().back();
    EXPECT_TRUE(host->nextVolumes.empty());
    // The refusal of the wrong file stays in the log, but the user corrected it: it is no
    // error of the run (the module would otherwise keep its dialog open and skip Setup).
    ASSERT_EQ(host->errorLines().size(), 1u);
    EXPECT_NE(host->errorLines()[0].find("The required volume is absent"), std::string::npos);
    EXPECT_EQ(1, host->withdrawnErrors);
    EXPECT_TRUE(whole == contents("split.bin"));
    EXPECT_EQ("tail", contents("tail.txt"));
    EXPECT_FALSE(fileExists("other.txt"));
  }
}

TEST_F(VolumeSet, FileOfAnotherSetAtAVolumeBoundary) {
  const std::string otherWhole = sample(9000, 2);
  struct Case {
    const char* what;
    bool firstEnds;  // set.part1.vuk ends with a whole entry (else with a split one that
                     // extraction passes over)
  } cases[] = {{"after a whole entry", true}, {"after a split entry passed over", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ArchiveWriter first(ArcIsVolume | ArcNewNumbering);
    first.addFile(fileEntry("one.txt", "one"));
    if (!c.firstEnds) first.addFile(splitPart("__vuk_skip.bin", otherWhole, 0, 2));
    first.addEnd(EndMoreVolumes);
    ASSERT_TRUE(first.save(volume("set", 1)));
    // Under the next name: a volume of another set that begins with a continuation of
    // another entry ...
    ArchiveWriter foreign(ArcIsVolume | ArcNewNumbering);
    foreign.addFile(splitPart("other.bin", otherWhole, 1, 2));
    foreign.addFile(fileEntry("other.txt", "foreign"));
    foreign.addEnd();
    ASSERT_TRUE(foreign.save(volume("set", 2)));
    clearDestination();
    EXPECT_EQ(ExitWarning, extract(volume("set", 1)));
    EXPECT_EQ("one", contents("one.txt"));
    EXPECT_TRUE(host->hasLine("The required volume is absent"));
    EXPECT_FALSE(fileExists("other.txt"));
    EXPECT_FALSE(fileExists("other.bin"));

    // ... or one that begins with a whole entry although this set's entry went on.
    ArchiveWriter whole(ArcIsVolume | ArcNewNumbering);
    whole.addFile(fileEntry("other.txt", "foreign"));
    whole.addEnd();
    ASSERT_TRUE(whole.save(volume("set", 2)));
    clearDestination();
    EXPECT_EQ(c.firstEnds ? ExitSuccess : ExitWarning, extract(volume("set", 1)));
    EXPECT_EQ(c.firstEnds, fileExists("other.txt"));
    EXPECT_EQ(!c.firstEnds, host->hasLine("The required volume is absent"));
  }
}

TEST_F(VolumeSet, TruncatedVolumes) {
  const std::string whole = sample(30000, 3);
  struct Case {
    const char* what;
    size_t part;       // the volume cut short
    size_t keep;       // bytes kept of it
    int code;
    bool split;        // split.bin is extracted whole
    bool tail;         // tail.txt is extracted
  } cases[] = {
      // The data of split.bin ends early: its CRC fails; the run follows the set on.
      {"inside the data of the first part", 1, 5000, ExitCorrupt, false, true},
      {"inside the header of the continuation", 2, 40, ExitCorrupt, false, false},
      {"inside the data of the last part", 3, 2000, ExitCorrupt, false, false},
      {"inside the header of the entry after it", 3, 10066, ExitWarning, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeSet("set", whole);
    std::string bytes;
    ASSERT_TRUE(readWholeFile(volume("set", c.part), bytes));
    ASSERT_LT(c.keep, bytes.size());
    ASSERT_TRUE(writeWholeFile(volume("set", c.part), bytes.substr(0, c.keep)));
    clearDestination();
    EXPECT_EQ(c.code, extract(volume("set", 1)));
    EXPECT_EQ(c.split, fileExists("split.bin"));
    if (c.split) EXPECT_TRUE(whole == contents("split.bin"));
    EXPECT_EQ(c.tail, fileExists("tail.txt"));
    EXPECT_TRUE(host->hasLine("Unexpected end of archive"));
    if (!c.split) EXPECT_TRUE(host->hasLine("CRC failed in split.bin"));
  }
}

TEST_F(VolumeSet, NextVolumeThatIsNoArchiveEndsTheRunWithoutALeftover) {
  writeSet("set", sample(30000, 4));
  ASSERT_TRUE(writeWholeFile(volume("set", 2), "Vuk"));  // too short for a marker
  EXPECT_EXIT(
      {
        TestHost::install();
        extract(volume("set", 1));
      },
      ::testing::ExitedWithCode(ExitFatal), "unknown format or damaged");
  EXPECT_FALSE(fileExists("split.bin"));
}

}  // namespace
}  // namespace vuk
