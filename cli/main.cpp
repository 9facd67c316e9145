// tessel: the converter's firmware update and memory-card transfers from the command line.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "cli/arguments.h"
#include "cli/card_commands.h"
#include "cli/card_file_commands.h"
#include "cli/card_place_commands.h"
#include "cli/card_places.h"
#include "cli/console.h"
#include "cli/exit_codes.h"
#include "cli/firmware_commands.h"
#include "cli/help_format.h"
#include "cli/icon_command.h"
#include "cli/log_option.h"
#include "cli/unknown_command.h"
#include "diagnostic_log/html_log.h"

namespace {

// --beta, --host and --dir of `fetch`, and of `flash --fetch`.
void AddFetchOptions(CLI::App& command, cli::FetchOptions& options) {
    // The parser keeps references to these fields and fills them during app.parse, so `options`
    // must stay where it is until then.
    command.add_flag("--beta", options.beta, "use the beta firmware information file");
    command
        .add_option("--host", options.host,
                    "firmware server (default: the TESSEL_FTP_HOST setting)")
        ->type_name("HOST[:PORT]");
    cli::AddPathOption(command, "--dir", options.dir,
                       "folder for the downloaded \"tmp.hex\" (default: the current folder)")
        ->type_name("DIR");
}

// The present value of `seconds` becomes the default shown in the help, so it must be set before
// this call; the range runs from 0 to one day (86400 seconds).
CLI::Option* AddWaitOption(CLI::App& command, double& seconds, const char* what) {
    return command
        .add_option("--wait", seconds,
                    std::string("seconds to wait for ") + what + " (0: look once)")
        ->type_name("SECONDS")
        ->check(CLI::Range(0.0, 86400.0))
        ->capture_default_str();
}

// The exit status once the results have reached their reader: output that could not be written
// is a failure, not a success.
int Finish(int status) {
    // Output is buffered, so a full disk may show only at this flush; ferror also catches a write
    // that failed earlier. A command's own failure status is kept, and only success turns into
    // kExitFile.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "tessel: cannot write the output: %s\n", std::strerror(errno));
        if (status == cli::kExitOk) status = cli::kExitFile;
    }
    return status;
}

// `flash`: FILE with --checksum, --fetch or --cached, the fetch options and --wait.
class FlashCommand {
public:
    explicit FlashCommand(CLI::App& app) {
        command_ = app.add_subcommand(
            "flash",
            "Program a firmware image through the boot loader, verify the whole-image checksum "
            "and restart the converter's application");
        CLI::Option_group* source =
            command_->add_option_group("source", "FILE --checksum, --fetch, or --cached");
        CLI::Option* file =
            cli::AddPathOption(*source, "FILE", options_.file, "Intel HEX firmware image");
        CLI::Option* fetch = source->add_flag(
            "--fetch", options_.fetch, "download the firmware and its checksum first (as fetch)");
        cached_ = source
                      ->add_option("--cached", cachedVersion_,
                                   "the firmware and its checksum from the firmware store: "
                                   "VERSION, or the newest download (see firmware list)")
                      ->type_name("[VERSION]")
                      ->expected(0, 1);
        source->require_option(1);
        CLI::Option* checksum =
            command_->add_option("--checksum", checksum_, "the whole-image checksum FILE must give")
                ->type_name("0xNNNN")
                ->check(CLI::Validator(
                    [](std::string& text) {
                        return cli::ParseChecksum(text)
                                   ? std::string()
                                   : "expected 0x and one to four hexadecimal digits, not " + text;
                    },
                    ""))
                ->needs(file)
                ->excludes(fetch)
                ->excludes(cached_);
        file->needs(checksum);
        AddFetchOptions(*command_, options_.fetchOptions);
        for (const char* name : {"--beta", "--host", "--dir"}) {
            CLI::Option* option = command_->get_option(name);
            option->needs(fetch)->description("with --fetch: " + option->get_description());
        }
        AddWaitOption(*command_, options_.waitSeconds, "the boot loader");
    }

    // The exit status once the command line chose flash.
    std::optional<int> Run(diagnostic_log::HtmlLog& log) {
        if (!*command_) return std::nullopt;
        if (*cached_) options_.cached = cachedVersion_;
        options_.checksum = options_.fetch || options_.cached ? 0 : *cli::ParseChecksum(checksum_);
        return cli::FlashFirmware(options_, log);
    }

private:
    cli::FlashOptions options_;
    std::string checksum_;
    std::string cachedVersion_;
    CLI::App* command_;
    CLI::Option* cached_;
};

// `vmu save` and `vmu load`: the whole card to a file and back.
class CardTransferCommands {
public:
    explicit CardTransferCommands(CLI::App& vmu) {
        save_ = vmu.add_subcommand(
            "save", "Read the whole card into FILE (.vmu and .bin word-reversed, others as read)");
        load_ = vmu.add_subcommand("load",
                                   "Write FILE (a whole card) to the card: the card is backed "
                                   "up first and read back after");
        // Both commands fill the same options_, which works because a run chooses just one of
        // them.
        for (CLI::App* command : {save_, load_}) {
            cli::AddPathOption(*command, "FILE", options_.file, "save file")->required();
            AddWaitOption(*command, options_.waitSeconds, "the converter's card mode");
        }
        load_->add_flag("--force", options_.force,
                        "write FILE even when its check fails (byte order, format, file system)");
        load_->add_flag("--no-backup", noBackup_,
                        "do not back the card up first (to $XDG_DATA_HOME/tessel/backups)");
    }

    // The exit status once the command line chose one of them.
    std::optional<int> Run(job::LogSink& log) {
        if (*save_) return cli::SaveCard(options_, log);
        if (!*load_) return std::nullopt;
        options_.backup = !noBackup_;
        return cli::LoadCard(options_, log);
    }

private:
    cli::CardOptions options_;
    bool noBackup_ = false;
    CLI::App* save_;
    CLI::App* load_;
};

// Parses the command line into `app`; the exit status when parsing ends the run (help, the
// version, a usage error), none when a command is to run.
std::optional<int> Parse(CLI::App& app, int argc, char** argv) {
    try {
        // As UTF-8 on every platform.
        std::vector<std::string> arguments = cli::Utf8Arguments(argc, argv);
        std::vector<char*> pointers;
        for (std::string& argument : arguments) pointers.push_back(argument.data());
        app.parse(static_cast<int>(pointers.size()), pointers.data());
        return std::nullopt;
    } catch (const CLI::ParseError& error) {
        // A word where a command belongs is a command mistyped, not one left out.
        const std::optional<std::string> unknown =
            error.get_exit_code() != 0 ? cli::UnknownCommand(app) : std::nullopt;
        if (unknown) {
            cli::Error("%s", unknown->c_str());
            return cli::kExitUsage;
        }
        return app.exit(error) == 0 ? cli::kExitOk : cli::kExitUsage;
    }
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app(
        "The Tessel converter from the command line: firmware update and memory-card "
        "transfers.",
        "tessel");
    app.set_version_flag("--version", "tessel " TESSEL_VERSION);
    app.require_subcommand(1);
    app.fallthrough();  // --log also after the command's own options
    std::filesystem::path logPath;
    cli::AddPathOption(app, "--log", logPath,
                       "add the jobs' log lines, as updater's HTML diagnostic log, to FILE; a "
                       "folder DIR gets a new log file in DIR/Log/, as updater writes it")
        ->type_name("FILE|DIR");

    CLI::App* list = app.add_subcommand(
        "list", "List the converter's identities present now: name, vendor:product, device path");

    cli::FetchOptions fetchOptions;
    CLI::App* fetch = app.add_subcommand(
        "fetch",
        "Download the firmware into DIR/tmp.hex, keep it in the firmware store, and print its "
        "version and checksum");
    AddFetchOptions(*fetch, fetchOptions);

    FlashCommand flash(app);

    CLI::App* firmware = app.add_subcommand("firmware",
                                            "The firmware store: what fetch and updater "
                                            "downloaded, in $XDG_CACHE_HOME/tessel/firmware");
    firmware->require_subcommand(1);
    CLI::App* firmwareList = firmware->add_subcommand(
        "list", "The stored firmware, newest first: version, checksum, download date, file");

    CLI::App* vmu = app.add_subcommand("vmu", "Memory-card transfers (converter in card mode)");
    vmu->require_subcommand(1);
    CardTransferCommands cardTransfers(*vmu);
    const cli::CardFileCommands cardFiles(*vmu);
    const cli::CardPlaceCommands cardPlaces(*vmu);
    const cli::IconCommand icon(*vmu);
    // How cards are named, once, where vmu's commands are listed (its commands point to it).
    vmu->footer(cli::kCardNameHelp);
    cli::FormatHelp(app);

    if (const std::optional<int> ended = Parse(app, argc, argv)) return Finish(*ended);

    // Opened once, for every command; without --log, lines go to the debug output only.
    diagnostic_log::HtmlLog log;
    if (!logPath.empty() && !cli::OpenLog(log, logPath, std::time(nullptr))) {
        return cli::kExitFile;
    }

    int status = cli::kExitUsage;
    if (*list) {
        status = cli::ListConverters();
    } else if (*fetch) {
        status = cli::FetchFirmware(fetchOptions, log);
    } else if (*firmwareList) {
        status = cli::ListStoredFirmware();
    } else if (const std::optional<int> flashed = flash.Run(log)) {
        status = *flashed;
    } else if (const std::optional<int> transferred = cardTransfers.Run(log)) {
        status = *transferred;
    } else if (const std::optional<int> cardFile = cardFiles.Run(log)) {
        status = *cardFile;
    } else if (const std::optional<int> across = cardPlaces.Run(log)) {
        status = *across;
    } else if (const std::optional<int> drawn = icon.Run()) {
        status = *drawn;
    }
    log.Close();
    return Finish(status);
}
