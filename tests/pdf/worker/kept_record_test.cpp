#include "pdf/worker/kept_record.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "pdf/worker/record_codec.h"
#include "platform/child_process.h"

namespace pdf::worker {
namespace {

// Shares of 1 KiB for every stage, so that small results pass them.
size_t smallShare(std::string_view) { return 1024; }

// The changes of `rec` as the sealed file a worker hands over.
base::UniqueFd stageFile(RecordChanges& changes, const ParsedPDF& rec) {
  bool whole = true;
  return std::move(
      *platform::sealedMemoryFile("test-stage", "stage result", changes.take(rec, whole)));
}

// A result past its share, or one the worker could not encode, is kept as
// that stage's error; the stages after it keep theirs.
TEST(KeptRecord, ResultThatCannotBeKeptIsItsStagesError) {
  KeptRecord kept(smallShare);
  RecordChanges changes;
  ParsedPDF rec;
  rec.Producer = "Hummus 1.0";
  kept.stageStarted("structural");
  kept.stageEnded("structural", true, stageFile(changes, rec), "");
  ExtractedImage img;
  img.Name = std::make_shared<const std::string>(4096, 'n');  // past the share
  rec.Images = {img};
  kept.stageStarted("images");
  kept.stageEnded("images", true, stageFile(changes, rec), "");
  rec.Text = "Pay to routing 021000021\n";
  kept.stageStarted("text");
  kept.stageEnded("text", true, stageFile(changes, rec), "");
  kept.stageStarted("js");
  kept.stageEnded("js", false, base::UniqueFd(), "std::bad_alloc");

  const ParsedPDF got = kept.record(std::nullopt);
  EXPECT_EQ(got.Producer, "Hummus 1.0");
  EXPECT_EQ(got.Text, "Pay to routing 021000021\n");
  EXPECT_TRUE(got.Images.empty());
  ASSERT_TRUE(got.ImageErr);
  EXPECT_NE(got.ImageErr->message().find("past its share"), std::string::npos)
      << got.ImageErr->message();
  ASSERT_TRUE(got.JSErr);
  EXPECT_EQ(got.JSErr->message(), "std::bad_alloc");
  EXPECT_FALSE(got.TextErr);
  EXPECT_FALSE(kept.extractionEnded());
  // Neither goes to a run after a crash as delivered.
  auto replay = decodeStageResults(*kept.replayFile());
  ASSERT_TRUE(replay);
  EXPECT_EQ(replay->count("structural"), 1u);
  EXPECT_EQ(replay->count("text"), 1u);
  EXPECT_EQ(replay->count("images"), 0u);
  EXPECT_EQ(replay->count("js"), 0u);
}

// A file the worker could still change is not kept.
TEST(KeptRecord, UnsealedResultIsNotKept) {
  KeptRecord kept(smallShare);
  auto p = platform::pipe();
  ASSERT_TRUE(p);
  kept.stageStarted("text");
  kept.stageEnded("text", true, std::move(p->readEnd), "");
  const ParsedPDF got = kept.record(std::nullopt);
  ASSERT_TRUE(got.TextErr);
  EXPECT_NE(got.TextErr->message().find("memory file not sealed"), std::string::npos);
}

TEST(KeptRecord, TheTextAndStructuralStagesHaveTheLargestShares) {
  EXPECT_GE(keptShareOf("text"), 32u << 20);
  EXPECT_GE(keptShareOf("structural"), 4u << 20);
  EXPECT_EQ(keptShareOf("no such stage"), kOtherStageShare);
}

}  // namespace
}  // namespace pdf::worker
