#include <gtest/gtest.h>

#include "job/job.h"

// The layers wrap an error on its way up; the message reads from the outermost in.
TEST(JobError, DescribeReadsFromTheOutermostLayerIn) {
    job::Error error(job::ErrorKind::Differs, "block 7 differs");
    error.Within("reading the card back").Within("loading save.bin");
    EXPECT_EQ(error.Describe(), "loading save.bin: reading the card back: block 7 differs");
    EXPECT_EQ(error.what(), "block 7 differs");
    EXPECT_EQ(job::Error(job::ErrorKind::Gone, "no answer").Describe(), "no answer");
    EXPECT_EQ(error.kind(), job::ErrorKind::Differs);
}
