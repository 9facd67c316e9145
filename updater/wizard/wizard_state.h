// The update wizard's state: what the timer, the screens and the wizard button read and change.
// One object, owned by the main window, used on the window's thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace updater {

// The wizard's screens, in the order an update meets them.
enum class Screen {
    Download,  // the firmware download runs
    Connect,   // waiting for the converter's boot loader; START once it is found
    Failure,   // the update failed or did not start
    Update,    // the programming runs, its progress step shown
    Complete,  // the firmware was programmed and verified
};

// The numbers the log shows for the screens (as "STATUS_OF_PNG"); the update screen shows its
// progress step instead.
inline constexpr std::int32_t GUI_SAY_DOWNLOAD = -7;
inline constexpr std::int32_t GUI_SAY_PLUG = -2;
inline constexpr std::int32_t GUI_SAY_FAIL = -1;
inline constexpr std::int32_t GUI_SAY_COMPLETE = 20;

// Why the failure screen is shown, when it is the download that failed.
inline constexpr int FAIL_NETWORK = -1001;

// What start-up decides once from the program's full path.
struct Variants {
    bool beta = false;  // the beta information file is fetched
    bool ab = false;    // the connect screen shows the "Controller Compatibility Update" box
    bool mp = false;    // local files, no download; FINISH starts the program anew
};

// What is on the screen: the screen, and on the update screen its progress step.
struct View {
    Screen screen = Screen::Download;
    int step = 0;
    bool operator==(const View&) const = default;
};

struct WizardState {
    Screen screen = Screen::Download;
    // On the update screen: the progress step, 0 to 19 (19 also while the converter restarts).
    int progressStep = 0;
    // FAIL_NETWORK once the download has failed; reset only when the user takes a firmware from
    // this computer instead.
    int failCode = 0;
    // What the timer last repainted for.
    View lastPainted{Screen::Update, 0};
    // From when a tick has found the boot loader until "Confirm" (or a firmware taken from this
    // computer): the connect screen looks no further.
    bool bootLoaderFound = false;
    // Once the timer has seen the converter as a controller; cleared when the boot loader is
    // found.
    bool padSeen = false;
    // Once the user has been told that the system denies access to the converter.
    bool accessDeniedTold = false;
    // Once a programming run has sent an image that then failed (a packet's or the whole
    // image's check, or the transfer broke off); cleared by a run that passes. The converter is
    // then left in its boot loader at the end, never started on that image.
    bool imageFailed = false;
    // The "Controller Compatibility Update" check box. Nothing else reads it.
    bool compatChecked = false;
    Variants variants;

    // What the download found: the firmware's version (at most 11 characters) and the whole-
    // image checksum the programmed converter must report. Empty and 0 until then. A firmware
    // taken from this computer brings its own.
    std::string FTP_HEX_VER;
    std::uint32_t CKSUM_FROMFTP = 0;
    // The firmware programmed: empty for the download's "tmp.hex" of the working folder, else a
    // stored or chosen HEX file.
    std::filesystem::path firmware;

    // What is on the screen now.
    View Shown() const { return {screen, screen == Screen::Update ? progressStep : 0}; }
    // The number the log shows for it.
    std::int32_t StatusOfPng() const;
};

}  // namespace updater
