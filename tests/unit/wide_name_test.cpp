// The compact Unicode name encoding: the decoder on known byte strings and on truncated
// or overlong input, and the writer's encoder checked by decoding what it produces.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "archive/wide_name.h"
#include "pack/wide_name_encoder.h"

namespace vuk {
namespace {

// Decodes a stored name field laid out as narrow bytes, zero, encoded bytes.
std::u16string decodeField(const std::vector<u8>& narrow, const std::vector<u8>& encoded,
                           size_t capacity = PathCapacity) {
  std::vector<u8> field(narrow);
  field.push_back(0);
  field.insert(field.end(), encoded.begin(), encoded.end());
  std::vector<wchar> out(capacity, 0x7777);
  NameDecoder state;
  const size_t n = decodeWideName(state, field.data(), field.size(),
                                  field.data() + narrow.size() + 1, encoded.size(), out.data(),
                                  capacity);
  EXPECT_EQ(out[n], 0);
  return std::u16string(out.data(), n);
}

TEST(WideNameDecode, KnownEncodings) {
  struct Case {
    std::vector<u8> narrow, encoded;
    std::u16string expected;
  } cases[] = {
      {{0x61, 0x3F, 0x63}, {0x04, 0x10, 0x61, 0x34, 0x63}, u"a\u0434c"},
      {{0x41, 0x42, 0x43, 0x44, 0x45}, {0x00, 0xC0, 0x03}, u"ABCDE"},
      {{0x78, 0x80, 0x81, 0x82}, {0x04, 0x30, 0x78, 0x81, 0x90}, u"x\u0410\u0411\u0412"},
      // code 2: a full 16-bit unit
      {{0x3F}, {0x00, 0x80, 0x34, 0x12}, u"\u1234"},
      // only the high byte, or nothing at all: empty
      {{0x41}, {0x04}, u""},
      {{0x41}, {}, u""},
  };
  for (const Case& c : cases) EXPECT_EQ(decodeField(c.narrow, c.encoded), c.expected);
}

// Input cut short: whatever needs bytes beyond the field ends the decode there.
TEST(WideNameDecode, OperandsOutsideTheFieldEndTheDecode) {
  // code 2 with only its low byte present
  EXPECT_EQ(decodeField({0x41}, {0x00, 0x20, 0x41, 0x34}), u"A");
  // code 3 with the shift byte missing
  EXPECT_EQ(decodeField({0x41, 0x42}, {0x00, 0x30, 0x41, 0x80}), u"A");
  // a run longer than the whole field stops at the field's last byte
  const std::vector<u8> narrow = {'a', 'b'};
  const std::vector<u8> encoded = {0x00, 0xC0, 0x7F};  // 129 units requested
  const std::u16string got = decodeField(narrow, encoded);
  ASSERT_EQ(got.size(), narrow.size() + 1 + encoded.size());
  EXPECT_EQ(got.substr(0, 3), std::u16string(u"ab\0", 3));
}

TEST(WideNameDecode, OutputCapacityIsNeverPassed) {
  // Runs copying a 4000-byte narrow name stop at capacity - 1 units plus the zero.
  std::vector<u8> narrow(4000, 'q');
  std::vector<u8> encoded = {0x00};
  for (int group = 0; group < 10; group++) {
    encoded.push_back(0xFF);
    for (int k = 0; k < 4; k++) encoded.push_back(0x7F);
  }
  EXPECT_EQ(decodeField(narrow, encoded).size(), static_cast<size_t>(PathCapacity - 1));
  EXPECT_EQ(decodeField(narrow, encoded, 16).size(), 15u);
}

// The encoder: whatever it produces decodes to the name it was given, and it uses the
// short operations where the narrow name helps.
TEST(WideNameEncode, DecodesBackToTheName) {
  struct Named {
    std::string narrow;
    std::u16string wide;
  } names[] = {
      {"readme.txt", u"readme.txt"},
      {"dir\\?????.doc", u"dir\\\u0434\u043e\u043a\u0443\u043c.doc"},
      {"\x80\x81\x82\x83.txt", u"\u0410\u0411\u0412\u0413.txt"},  // shifted into block 4
      {"?????", u"\u65e5\u672c\u8a9e\u6587\u5b57"},
      {"mixed_?_?_name", u"mixed_\u00e9_\u4e2d_name"},
      {"", u"\u00fc"},
      {"a", u"abcdefgh"},  // longer than the narrow name
  };
  for (const Named& n : names) {
    const std::vector<u8> encoded = encodeWideName(n.narrow, n.wide);
    EXPECT_EQ(decodeField(std::vector<u8>(n.narrow.begin(), n.narrow.end()), encoded), n.wide)
        << n.narrow;
  }
  // An ASCII name that equals its narrow form costs a few bytes, not one per unit.
  const std::string ascii(200, 'x');
  EXPECT_LE(encodeWideName(ascii, std::u16string(200, u'x')).size(), 8u);
}

TEST(WideNameEncode, RandomNamesRoundTrip) {
  std::mt19937 random(1234);
  const char16_t blocks[] = {0x0000, 0x0400, 0x4E00, 0x0300, 0xAC00};
  for (int round = 0; round < 2000; round++) {
    const size_t length = 1 + random() % 300;
    std::u16string wide;
    std::string narrow;
    for (size_t i = 0; i < length; i++) {
      const char16_t block = blocks[random() % 5];
      const char16_t unit = static_cast<char16_t>(block | (random() % 256));
      wide.push_back(unit == 0 ? u'z' : unit);
      // The narrow name often equals the unit or is a shifted copy of it.
      const int kind = random() % 3;
      u8 byte = static_cast<u8>(wide.back() & 0xFF);
      if (kind == 1) byte = static_cast<u8>(byte - 0x40);
      if (kind == 2 || byte == 0) byte = '?';
      narrow.push_back(static_cast<char>(byte));
    }
    if (random() % 4 == 0) narrow.resize(random() % (narrow.size() + 1));
    const std::vector<u8> encoded = encodeWideName(narrow, wide);
    ASSERT_EQ(decodeField(std::vector<u8>(narrow.begin(), narrow.end()), encoded), wide)
        << "round " << round;
  }
}

}  // namespace
}  // namespace vuk
