// The batch: reports in the order of the inputs however the workers finish, failures that
// stop nothing, the last line and the status of the first failure.

#include "cli/batch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <thread>

#include "core/messages.h"

namespace veldrin::cli {
namespace {

struct Job {
  int sleepMs;
  ExitStatus status;  // kSuccess: "wrote", else a failure
};

struct Printed {
  ExitStatus status;
  std::string out;
  std::string err;
};

Printed runJobs(const std::vector<Job>& jobs, unsigned workers, bool progress = false) {
  std::ostringstream out;
  std::ostringstream err;
  const auto job = [&](std::size_t index) {
    std::this_thread::sleep_for(std::chrono::milliseconds(jobs[index].sleepMs));
    const std::string name = std::string("p").append(std::to_string(index));
    if (jobs[index].status == ExitStatus::kOpen) {
      throw Failure(ExitStatus::kOpen, "cannot open '" + name + "'");
    }
    Report report;
    report.error("note: " + name + " first");
    if (jobs[index].status == ExitStatus::kSuccess) {
      report.output("wrote '" + name + ".mag'");
    } else {
      report.fail(Failure(jobs[index].status, "'" + name + "' is damaged"));
    }
    return report;
  };
  const ExitStatus status = runBatch(jobs.size(), job, {"prog", workers, progress}, out, err);
  return {status, out.str(), err.str()};
}

TEST(Batch, ReportsInTheOrderOfTheInputsAndEndsWithTheFirstFailure) {
  // The later jobs finish first; the second fails with 4, the fourth (finished sooner)
  // with 3, and the first failure in order gives the status.
  const std::vector<Job> jobs = {{60, ExitStatus::kSuccess},
                                 {40, ExitStatus::kRefused},
                                 {20, ExitStatus::kSuccess},
                                 {0, ExitStatus::kOpen}};
  for (const unsigned workers : {1u, 4u, 16u}) {
    SCOPED_TRACE(workers);
    const Printed printed = runJobs(jobs, workers);
    EXPECT_EQ(printed.status, ExitStatus::kRefused);
    EXPECT_EQ(printed.out, "wrote 'p0.mag'\nwrote 'p2.mag'\n");
    EXPECT_EQ(printed.err,
              "prog: note: p0 first\n"
              "prog: note: p1 first\n"
              "prog: 'p1' is damaged\n"
              "prog: note: p2 first\n"
              "prog: cannot open 'p3'\n"
              "prog: 2 of 4 pictures failed\n");
  }
}

TEST(Batch, SaysNothingMoreWhenAllSucceed) {
  const Printed printed = runJobs({{0, ExitStatus::kSuccess}}, 2);
  EXPECT_EQ(printed.status, ExitStatus::kSuccess);
  EXPECT_EQ(printed.out, "wrote 'p0.mag'\n");
  EXPECT_EQ(printed.err, "prog: note: p0 first\n");
  const Printed one = runJobs({{0, ExitStatus::kRefused}}, 2);
  EXPECT_EQ(one.status, ExitStatus::kRefused);
  EXPECT_EQ(one.err, "prog: note: p0 first\nprog: 'p0' is damaged\nprog: 1 of 1 picture failed\n");
}

TEST(Batch, TheProgressLineIsClearedBeforeEveryOtherLine) {
  const std::vector<Job> jobs(3, Job{5, ExitStatus::kRefused});
  const Printed printed = runJobs(jobs, 2, true);
  // Every progress text is drawn after a clear and cleared again before anything else.
  EXPECT_NE(printed.err.find("0/3 pictures"), std::string::npos);
  EXPECT_NE(printed.err.find("3/3 pictures"), std::string::npos);
  const std::string plain =
      std::regex_replace(printed.err, std::regex("[0-9]/3 pictures\r {12}\r"), "");
  EXPECT_EQ(plain,
            "prog: note: p0 first\nprog: 'p0' is damaged\n"
            "prog: note: p1 first\nprog: 'p1' is damaged\n"
            "prog: note: p2 first\nprog: 'p2' is damaged\n"
            "prog: 3 of 3 pictures failed\n");
}

TEST(Batch, PrintsEachLineOfAFailureAfterTheProgramsName) {
  Report report;
  report.fail(Failure(ExitStatus::kOpen, "'b.png' exists\nhint: use -d"));
  std::ostringstream out;
  std::ostringstream err;
  printReport(report, "veldrin-import", out, err);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "veldrin-import: 'b.png' exists\nveldrin-import: hint: use -d\n");
  EXPECT_EQ(report.status, ExitStatus::kOpen);
}

}  // namespace
}  // namespace veldrin::cli
