// A stored name longer than the engine's name buffers: cut, it would name another item
// (here an earlier file whose name is its first PathCapacity - 1 bytes), so nothing is
// created for it and the run ends with "cannot create"; the earlier file keeps its data.
#include <gtest/gtest.h>

#include <string>

#include "extract/extraction.h"
#include "harness/archive_fixture.h"
#include "pack/archive_writer.h"
#include "support/errors.h"
#include "support/text.h"

namespace vuk {
namespace {

using testing::fileEntry;

class LongName : public testing::DestinationFixture {};

TEST_F(LongName, ACutNameIsNotCreated) {
  // Components of at most 200 characters (every file system takes those), PathCapacity - 1
  // characters in all.
  std::string name;
  while (name.size() < static_cast<size_t>(PathCapacity - 1)) {
    if (!name.empty()) name += '\\';
    name += std::string(std::min<size_t>(200, PathCapacity - 1 - name.size()), 'n');
  }
  ASSERT_EQ(static_cast<size_t>(PathCapacity - 1), name.size());
  for (bool solid : {false, true}) {
    ArchiveWriter w(solid ? ArcSolid : 0);
    w.addFile(fileEntry(name, "first"));
    w.addFile(fileEntry(name + "\\longer", "second"));
    // The same with a UTF-16 name that is longer than its narrow twin (as vuk a writes
    // a name whose narrow form it had to cut).
    WriterEntry wide = fileEntry(name, "third");
    const std::string longer = name + "\\wide";
    wide.wideName.assign(longer.begin(), longer.end());
    w.addFile(wide);
    w.addFile(fileEntry("after.txt", "after"));
    w.addEnd();
    const std::string path = save(w);
    resetErrors();
    ExtractOptions options;
    copyText(options.command, "X");
    EXPECT_EQ(ExitCreate, extractWith(options, path)) << (solid ? "solid" : "plain");
    std::string onDisk = name;
    for (char& c : onDisk)
      if (c == '\\') c = '/';
    EXPECT_EQ("first", contents(onDisk));
    EXPECT_EQ("after", contents("after.txt"));  // the run goes on after it
    clearDestination();
  }
}

}  // namespace
}  // namespace vuk
