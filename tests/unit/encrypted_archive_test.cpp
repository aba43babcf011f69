// Encrypted archives read end to end: headers stored encrypted under per-block salts
// (walked with the right password, refused with a wrong one, the key derived once per
// salt), and an encrypted stored entry whose size is not a multiple of 16 decrypted
// through the pipeline. The encrypted forms are made here from the writer's plain
// archive with the writer's cipher and key derivation.
#include <cstring>

#include "archive/archive_reader.h"
#include "crypto/crc32.h"
#include "crypto/key_derivation.h"
#include "decode/data_pipeline.h"
#include "harness/archive_fixture.h"
#include "pack/aes_encryptor.h"

namespace vuk {
namespace {

using testing::ArchiveFixture;
using testing::bytesOf;


// Encrypts data in place (its size a multiple of 16) under the password and salt.
void encryptWith(const char* password, const u8* salt, std::vector<u8>& data) {
  u8 key[16], iv[16];
  computeKeys(password, salt, key, iv);
  AesEncryptor enc;
  enc.setKey(key, iv);
  enc.encryptBlocks(data.data(), int(data.size()));
}

// Turns a plain archive (marker at 0, blocks starting at `starts`, the last ending at the
// end of plain) into one with encrypted headers: the archive header gets the flag, every
// later header is stored as salt + encrypted header padded to 16; data areas stay.
std::vector<u8> encryptHeaders(const std::vector<u8>& plain, const std::vector<size_t>& starts,
                               const char* password) {
  std::vector<u8> out(plain.begin(), plain.begin() + FirstBlockOffset);
  u8* archiveHeader = out.data() + MarkerSize;
  const u16 flags = u16(archiveHeader[3] | archiveHeader[4] << 8) | ArcEncryptedHeaders;
  archiveHeader[3] = u8(flags);
  archiveHeader[4] = u8(flags >> 8);
  const u16 check = headerCheckOver(archiveHeader + 2, ArchiveHeaderSize - 2);
  archiveHeader[0] = u8(check);
  archiveHeader[1] = u8(check >> 8);
  for (size_t i = 0; i < starts.size(); i++) {
    const size_t start = starts[i];
    const size_t end = i + 1 < starts.size() ? starts[i + 1] : plain.size();
    const size_t headerLength = plain[start + 5] | plain[start + 6] << 8;
    u8 salt[SaltSize];
    for (int k = 0; k < SaltSize; k++) salt[k] = u8(17 * i + k);
    std::vector<u8> header(plain.begin() + start, plain.begin() + start + headerLength);
    header.resize((header.size() + 15) / 16 * 16, 0xEE);
    encryptWith(password, salt, header);
    out.insert(out.end(), salt, salt + SaltSize);
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), plain.begin() + start + headerLength, plain.begin() + end);
  }
  return out;
}

class EncryptedArchiveTest : public ArchiveFixture {
 protected:
  void SetUp() override {
    ArchiveFixture::SetUp();
    wipeKeyCache();
  }
  void TearDown() override { wipeKeyCache(); }
};

TEST_F(EncryptedArchiveTest, HeadersDecryptWithTheRightPassword) {
  ArchiveWriter w;
  std::vector<size_t> starts;
  WriterEntry a;
  a.name = "dir\\first.txt";
  a.data = bytesOf("first file, stored");
  starts.push_back(w.addFile(a));
  WriterEntry b;
  b.name = "second.bin";
  b.data = bytesOf(std::string(1000, 'x'));
  starts.push_back(w.addFile(b));
  starts.push_back(w.addEnd());
  const std::string path = save(encryptHeaders(w.bytes(), starts, "pass word"));

  host->password = "pass word";  // asked once, while the archive is checked
  ArchiveReader reader;
  ASSERT_TRUE(reader.openArchive(path.c_str(), nullptr));
  EXPECT_TRUE(reader.headersEncrypted);
  EXPECT_EQ(host->passwordAsks, 1);
  std::vector<std::string> names;
  while (reader.readBlock() > 0) {
    if (reader.lastKind == KindFileEntry) {
      names.push_back(reader.fileEntry.name);
      if (names.size() == 2) {
        // The data area follows the padded header at once.
        reader.seek(reader.nextBlock - i64(reader.fileEntry.packedSize));
        std::vector<u8> data(reader.fileEntry.packedSize);
        ASSERT_EQ(reader.read(data.data(), u32(data.size())), int(data.size()));
        EXPECT_EQ(data, b.data);
      }
    }
    if (reader.lastKind == KindEnd) break;
    reader.skipToNext();
  }
  EXPECT_EQ(names, (std::vector<std::string>{"dir\\first.txt", "second.bin"}));
  EXPECT_EQ(reader.lastKind, KindEnd);
  EXPECT_TRUE(errors().empty()) << errors()[0];
  EXPECT_EQ(host->passwordAsks, 1);
  EXPECT_FALSE(reader.headerDamaged);
  for (int i = 0; i < 3; i++) {
    u8 salt[SaltSize];
    for (int k = 0; k < SaltSize; k++) salt[k] = u8(17 * i + k);
    EXPECT_GE(findCachedKeys("pass word", salt), 0) << i;
  }

  // The same archive under another password is refused at its first block, already in
  // the pre-scan of the check (which closes the file).
  ArchiveReader wrong(nullptr);
  host->password = "pass Word";
  resetErrors();
  clearLog();
  ASSERT_TRUE(wrong.open(path.c_str(), nullptr));
  EXPECT_TRUE(wrong.checkArchive(true));
  EXPECT_FALSE(wrong.isOpen());
  EXPECT_TRUE(wrong.headerDamaged);
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_NE(errors()[0].find("wrong password"), std::string::npos);
  // Extraction reads on: the archive simply ends, with the code of the wrong password.
  EXPECT_EQ(wrong.readBlock(), 0);
  EXPECT_EQ(errors().size(), 1u);
  EXPECT_EQ(exitCode(), ExitCorrupt);
}

TEST_F(EncryptedArchiveTest, EncryptedStoredEntryWithPaddedTail) {
  const char* password = "secret";
  const u8 salt[SaltSize] = {1, 2, 3, 4, 5, 6, 7, 8};
  for (size_t size : {size_t(1), size_t(16), size_t(100003)}) {
    std::vector<u8> data(size);
    for (size_t i = 0; i < size; i++) data[i] = u8(i * 7 + 1);
    WriterEntry e;
    e.name = "secret.bin";
    e.prepacked = true;
    e.method = MethodStored;
    e.packed = data;
    e.packed.resize((size + 15) / 16 * 16, 0);
    encryptWith(password, salt, e.packed);
    e.unpackedSize = size;
    e.dataCrc = crc32Of(data.data(), data.size());
    e.extraFlags = EntryEncrypted;
    e.hasSalt = true;
    std::memcpy(e.salt, salt, SaltSize);
    ArchiveWriter w;
    w.addFile(e);
    w.addEnd();
    const std::string path = save(w, "enc" + std::to_string(size) + ".vuk");

    ArchiveReader reader;
    ASSERT_TRUE(reader.openArchive(path.c_str(), nullptr));
    ASSERT_GT(reader.readBlock(), 0);
    ASSERT_TRUE(reader.fileEntry.has(EntryEncrypted));
    DataPipeline pipeline;
    pipeline.beginEntry(reader, reader.fileEntry, reader.fileEntry.packedSize, password,
                        Unpacked::Write);
    std::vector<u8> out(size);
    pipeline.setOutput(out.data(), u32(size));
    pipeline.copyStored(size);
    EXPECT_EQ(out, data) << size;
    EXPECT_EQ(pipeline.dataCrc(), reader.fileEntry.dataCrc) << size;
  }
}

}  // namespace
}  // namespace vuk

namespace vuk {
namespace {

// An end block whose header check fails under encryption is still accepted when it allows
// a zero tail and the last 7 stored bytes of its encrypted chunk are zero. The fixture
// builds that chunk by hand: a 32-byte end block whose first cipher unit is encrypted
// from a chosen prefix (kind, flags, length) and whose second unit is stored as chosen
// ciphertext ending in zeros; its decrypted bytes are noise, so the check fails.
TEST_F(EncryptedArchiveTest, EndBlockWithZeroTail) {
  const char* password = "tail";
  struct Case {
    const char* what;
    u16 flags;
    u8 lastStored;  // the last of the chunk's 16 + 16 bytes as stored
    bool accepted;
  } cases[] = {
      {"zero tail allowed and present", EndZeroTailAllowed, 0, true},
      {"zero tail allowed, one byte not zero", EndZeroTailAllowed, 1, false},
      {"zero tail present but not allowed", 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ArchiveWriter w;
    const u8 headerSalt[SaltSize] = {3, 1, 4, 1, 5, 9, 2, 6};
    w.setHeaderPassword(password, headerSalt);
    WriterEntry e;
    e.name = "before.txt";
    e.data = bytesOf("data");
    w.addFile(e);

    const u8 endSalt[SaltSize] = {2, 7, 1, 8, 2, 8, 1, 8};
    std::vector<u8> first = {0x34, 0x12, KindEnd, u8(c.flags), u8(c.flags >> 8), 32, 0};
    first.resize(CipherUnit, 0xA5);
    encryptWith(password, endSalt, first);
    std::vector<u8> chunk(endSalt, endSalt + SaltSize);
    chunk.insert(chunk.end(), first.begin(), first.end());
    const u8 second[CipherUnit] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99,
                                   0, 0, 0, 0, 0, 0, c.lastStored};
    chunk.insert(chunk.end(), second, second + CipherUnit);
    w.appendRaw(chunk);
    const std::string path = save(w);

    resetErrors();
    clearLog();
    host->password = password;
    ArchiveReader reader;
    ASSERT_TRUE(reader.openArchive(path.c_str(), nullptr));
    ASSERT_GT(reader.readBlock(), 0);
    ASSERT_EQ(reader.lastKind, KindFileEntry);
    reader.skipToNext();
    const int taken = reader.readBlock();
    if (c.accepted) {
      EXPECT_EQ(taken, 32);
      EXPECT_EQ(reader.lastKind, KindEnd);
      EXPECT_NE(reader.computedCheck, reader.endBlock.prefix.headerCheck);
      EXPECT_TRUE(errors().empty());
      EXPECT_FALSE(reader.headerDamaged);
      EXPECT_EQ(reader.tell(), i64(w.bytes().size()));  // the position is kept
    } else {
      EXPECT_EQ(taken, 0);
      ASSERT_EQ(errors().size(), 1u);
      EXPECT_NE(errors()[0].find("wrong password"), std::string::npos);
      EXPECT_EQ(exitCode(), ExitCorrupt);
    }
  }
}

}  // namespace
}  // namespace vuk
