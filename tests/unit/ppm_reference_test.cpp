// The PPM model against streams written by another program: Debian's 7zz compresses with
// the same model (variant H) and its own range coder. Decoding those streams with our
// model and that coder must give the input back byte for byte, also when the input is many
// times larger than the model memory and the model restarts again and again. Skipped when
// 7zz is not installed, and not built for Windows (the peer is a Linux program).
#ifndef _WIN32
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "decode/ppm_model.h"
#include "harness/ppm_samples.h"
#include "harness/ppm_test_io.h"

namespace vuk {
namespace {

bool haveSevenZip() { return system("command -v 7zz >/dev/null 2>&1") == 0; }

// Compresses data with 7zz's PPMd and returns the packed stream (from offset 32).
std::vector<u8> sevenZipStream(const std::vector<u8>& data, int order, int memMb) {
#ifdef _WIN32
  // The peer runs only on the build host; under Wine haveSevenZip() is false anyway.
  (void)data, (void)order, (void)memMb;
  return {};
#else
  char dir[] = "/tmp/vukppmXXXXXX";
  if (mkdtemp(dir) == nullptr) return {};
  std::string in = std::string(dir) + "/in.bin", arc = std::string(dir) + "/a.7z";
  test::writeFile(in, data);
  std::string cmd = "7zz a -bd -m0=PPMd:o=" + std::to_string(order) + ":mem=" +
                    std::to_string(memMb) + "m -mhc=off " + arc + " " + in + " >/dev/null 2>&1";
  std::vector<u8> stream;
  if (system(cmd.c_str()) == 0) {
    std::vector<u8> file = test::readFile(arc);
    if (file.size() > 32) stream.assign(file.begin() + 32, file.end());
  }
  std::string clean = std::string("rm -rf ") + dir;
  if (system(clean.c_str()) != 0) {
  }
  return stream;
#endif
}

// Decodes size bytes; returns how many leading bytes match data.
size_t decodeReference(const std::vector<u8>& stream, const std::vector<u8>& data, int order,
                       int memMb, u32* restarts) {
  test::BufferedInput input(stream);
  test::ReferenceRangeDecoder coder(input.bind());
  PpmModel model;
  model.reserveMemory(u32(memMb));
  model.initModel(order);
  for (size_t i = 0; i < data.size(); i++) {
    int c = model.decodeChar(coder);
    if (c != data[i]) return i;
  }
  *restarts = model.restarts;
  return data.size();
}

struct ReferenceCase {
  int order;
  int memMb;
  size_t textBytes;
  size_t binaryBytes;
};

TEST(PpmReference, DecodesStreamsOfTheOtherProgram) {
  if (!haveSevenZip()) GTEST_SKIP() << "7zz not installed";
  const ReferenceCase cases[] = {
      {2, 1, 400000, 100000},   {3, 2, 300000, 100000},  {6, 1, 3000000, 1000000},
      {8, 4, 600000, 200000},   {16, 1, 2000000, 500000}, {24, 2, 500000, 200000},
      {32, 1, 1500000, 300000},
  };
  for (const ReferenceCase& k : cases) {
    std::vector<u8> data = test::sampleText(k.textBytes);
    std::vector<u8> bin = test::sampleBinary(k.binaryBytes);
    data.insert(data.end(), bin.begin(), bin.end());
    std::vector<u8> stream = sevenZipStream(data, k.order, k.memMb);
    ASSERT_FALSE(stream.empty());
    u32 restarts = 0;
    EXPECT_EQ(decodeReference(stream, data, k.order, k.memMb, &restarts), data.size())
        << "order " << k.order << ", " << k.memMb << " MB";
    if (k.memMb == 1 && k.order >= 6) EXPECT_GT(restarts, 10u) << "order " << k.order;
  }
}

}  // namespace
}  // namespace vuk
#endif  // _WIN32
