// The signed region of a program file: where the certificate table starts, the files
// whose table is out of place, and tables that hide bytes beside their signature.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "archive/signed_region.h"

namespace vuk {
namespace {

void put16(std::vector<u8>& b, size_t at, u32 v) {
  b[at] = u8(v);
  b[at + 1] = u8(v >> 8);
}
void put32(std::vector<u8>& b, size_t at, u32 v) {
  put16(b, at, v & 0xFFFF);
  put16(b, at + 2, v >> 16);
}

// The headers of a program: DOS header, "PE\0\0" at 0x80, file header, optional header
// of the given kind with 16 data directories; the security directory names [start, size).
std::vector<u8> programHead(bool plus, u32 tableStart, u32 tableSize) {
  std::vector<u8> b(1024, 0);
  b[0] = 'M';
  b[1] = 'Z';
  put32(b, 0x3C, 0x80);
  b[0x80] = 'P';
  b[0x81] = 'E';
  const size_t optional = 0x80 + 24;
  put16(b, 0x80 + 4 + 16, plus ? 240 : 224);
  put16(b, optional, plus ? 0x20B : 0x10B);
  const size_t directories = optional + (plus ? 112 : 96);
  put32(b, optional + (plus ? 108 : 92), 16);
  put32(b, directories + 8 * 4, tableStart);
  put32(b, directories + 8 * 4 + 4, tableSize);
  return b;
}

TEST(SignedRegion, HeadersTellWhereTheSignatureIs) {
  struct Case {
    const char* what;
    std::vector<u8> head;
    u64 fileLength;
    SignedState state;
  };
  std::vector<u8> archive(64, 0);
  archive[0] = 'V';
  std::vector<u8> noPeSignature = programHead(false, 4096, 512);
  noPeSignature[0x80] = 'N';
  std::vector<u8> fewDirectories = programHead(false, 4096, 512);
  put32(fewDirectories, 0x80 + 24 + 92, 4);
  const Case cases[] = {
      {"an archive, not a program", archive, 5000, SignedState::Unsigned},
      {"no PE signature", noPeSignature, 4608, SignedState::Unsigned},
      {"a program without a table", programHead(false, 0, 0), 5000, SignedState::Unsigned},
      {"no security directory", fewDirectories, 4608, SignedState::Unsigned},
      {"signed, the table ends the file", programHead(false, 4096, 512), 4608,
       SignedState::Signed},
      {"signed 64-bit program", programHead(true, 4096, 512), 4608, SignedState::Signed},
      {"bytes appended after the table", programHead(false, 4096, 512), 4609,
       SignedState::NotAtEnd},
      {"a table beyond the end", programHead(false, 4096, 512), 4600,
       SignedState::OutsideFile},
      {"a table at offset 0", programHead(false, 0, 512), 4608, SignedState::OutsideFile},
      // start + size wraps around in 32 bits to a small number inside the file.
      {"sizes that overflow 32 bits", programHead(false, 0xFFFFFF00u, 0x200), 4608,
       SignedState::OutsideFile},
  };
  for (const Case& c : cases) {
    const SignedRegion r = findSignedRegion(c.head.data(), u32(c.head.size()), c.fileLength);
    EXPECT_EQ(r.state, c.state) << c.what;
  }
  const SignedRegion r = findSignedRegion(programHead(false, 4096, 512).data(), 1024, 4608);
  EXPECT_EQ(r.tableStart, 4096u);
  EXPECT_EQ(r.tableSize, 512u);
  // Headers cut short are no program: nothing past the bytes given is read.
  for (u32 cut : {0u, 0x3Fu, 0x90u, 0x80u + 24 + 100}) {
    std::vector<u8> head = programHead(false, 4096, 512);
    head.resize(cut);
    EXPECT_EQ(findSignedRegion(head.data(), cut, 4608).state, SignedState::Unsigned) << cut;
  }
}

// One certificate entry holding a DER SEQUENCE of `body` content bytes, its length field
// counting `slack` more bytes, padded to 8.
std::vector<u8> entry(u32 body, u32 slack = 0, bool longForm = true) {
  std::vector<u8> der;
  der.push_back(0x30);
  if (longForm) {
    der.push_back(0x82);
    der.push_back(u8(body >> 8));
    der.push_back(u8(body));
  } else {
    der.push_back(u8(body));
  }
  der.resize(der.size() + body, 0x5A);
  const u32 length = 8 + u32(der.size()) + slack;
  std::vector<u8> e((length + 7) & ~7u, 0);
  put32(e, 0, length);
  put16(e, 4, 0x0200);
  put16(e, 6, 2);
  std::copy(der.begin(), der.end(), e.begin() + 8);
  return e;
}

TEST(SignedRegion, CertificateTableHoldsOnlySignatures) {
  struct Case {
    const char* what;
    std::vector<u8> table;
    bool exact;
  };
  std::vector<u8> two = entry(100);
  const std::vector<u8> second = entry(61, 0, false);
  two.insert(two.end(), second.begin(), second.end());
  std::vector<u8> hiddenInEntry = entry(100, 7);
  hiddenInEntry[8 + 4 + 100 + 3] = 'X';  // inside the entry, after the signature
  std::vector<u8> hiddenInPadding = entry(101);
  hiddenInPadding.back() = 'X';           // in the alignment after the entry
  std::vector<u8> trailing = entry(100);
  trailing.insert(trailing.end(), 16, 'X');
  std::vector<u8> tooMuchSlack = entry(100, 8);
  std::vector<u8> derPastEntry = entry(100);
  derPastEntry[8 + 3] = 200;              // the signature claims more than its entry holds
  std::vector<u8> otherType = entry(100);
  otherType[6] = 1;
  std::vector<u8> lengthPastTable = entry(100);
  put32(lengthPastTable, 0, 4096);
  const Case cases[] = {
      {"one signature", entry(100), true},
      {"a signature with alignment slack", entry(100, 5), true},
      {"two signatures", two, true},
      {"data inside an entry, after its signature", hiddenInEntry, false},
      {"data in the padding between entries", hiddenInPadding, false},
      {"bytes after the last entry", trailing, false},
      {"eight or more spare bytes", tooMuchSlack, false},
      {"a signature longer than its entry", derPastEntry, false},
      {"an entry of another type", otherType, false},
      {"an entry longer than the table", lengthPastTable, false},
      {"an empty table", {}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(certificateTableIsExact(c.table.data(), u32(c.table.size())), c.exact) << c.what;
}

}  // namespace
}  // namespace vuk
