// What tessel's commands share in their words: the command nearest a mistyped one, and
// a job's error as an exit status and as JSON.
#include <gtest/gtest.h>

#include "cli/exit_codes.h"
#include "cli/exit_status.h"
#include "cli/failure.h"
#include "cli/unknown_command.h"

namespace {

TEST(NearestCommandTest, NamesTheCommandMeantAndNoneForAStrangeWord) {
    const std::vector<std::string> top = {"list", "fetch", "flash", "firmware", "vmu"};
    const std::vector<std::string> vmu = {"save", "load", "ls", "check", "export", "import", "rm"};
    const struct {
        const char* typed;
        const std::vector<std::string>& known;
        std::optional<std::string> nearest;
    } cases[] = {
        {"lisst", top, "list"},        // a letter added
        {"lst", top, "list"},          // one left out
        {"falsh", top, "flash"},       // two swapped
        {"fetsh", top, "fetch"},       // one changed
        {"FLASH", top, "flash"},       // case aside
        {"firmwre", top, "firmware"},  // one left out of a long word
        {"vmus", top, "vmu"},
        {"lss", vmu, "ls"},
        {"sav", vmu, "save"},
        {"chekc", vmu, "check"},
        {"rn", vmu, "rm"},
        {"exprot", vmu, "export"},
        // More changed than kept: no command was meant.
        {"erase", top, std::nullopt},
        {"cp", vmu, std::nullopt},
        {"x", vmu, std::nullopt},
        {"list", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cli::NearestCommand(c.typed, c.known), c.nearest) << c.typed;
    }
}

// The README's table of exit statuses, by the kind of failure a job meets.
TEST(ExitStatusTest, EachKindHasTheStatusScriptsAreToldOf) {
    using job::ErrorKind;
    const struct {
        ErrorKind kind;
        int status;
    } cases[] = {
        {ErrorKind::Device, cli::kExitFailed},
        {ErrorKind::Gone, cli::kExitFailed},
        {ErrorKind::Differs, cli::kExitFailed},
        {ErrorKind::NoDevice, cli::kExitNoConverter},
        {ErrorKind::Checksum, cli::kExitChecksum},
        {ErrorKind::Problems, cli::kExitProblems},
        {ErrorKind::File, cli::kExitFile},
        {ErrorKind::Network, cli::kExitNetwork},
        {ErrorKind::Refused, cli::kExitRefused},
        {ErrorKind::Declined, cli::kExitRefused},
        {ErrorKind::Cancelled, cli::kExitInterrupted},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cli::ExitStatus(c.kind), c.status) << job::KindName(c.kind);
    }
}

TEST(ErrorJsonTest, HoldsTheKindAndTheWholeDescription) {
    job::Error error(job::ErrorKind::NoDevice, "no \"converter\"\n");
    error.Within("reading the card");
    EXPECT_EQ(
        cli::ErrorJson(error),
        R"({"error": {"kind": "no-device", "message": "reading the card: no \"converter\"\n"}})");
}

}  // namespace
