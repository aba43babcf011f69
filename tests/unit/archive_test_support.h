// Shared fixture of the archive, pipeline and writer tests: the scripted test host
// (captured log, canned answers, fatal stops as process exits for death tests), a fresh
// error state, and a scratch folder for the archives the tests write with ArchiveWriter.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pack/archive_writer.h"
#include "support/errors.h"
#include "support/host.h"
#include "support/test_host.h"

namespace vuk::testing {

class ArchiveFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    host = &TestHost::install();
    resetErrors();
  }

  // Writes bytes (or a writer's archive) to a file in the scratch folder.
  std::string save(const std::vector<u8>& bytes, const std::string& name = "a.vuk") {
    const std::string path = scratch.file(name);
    EXPECT_TRUE(writeWholeFile(path, std::string(bytes.begin(), bytes.end())));
    return path;
  }
  std::string save(ArchiveWriter& writer, const std::string& name = "a.vuk") {
    return save(writer.bytes(), name);
  }
  std::vector<std::string> errors() const { return host->errorLines(); }
  void clearLog() { host->log.clear(); }

  TestHost* host = nullptr;
  ScratchFolder scratch;
};

inline std::vector<u8> bytesOf(const std::string& s) { return std::vector<u8>(s.begin(), s.end()); }

}  // namespace vuk::testing
