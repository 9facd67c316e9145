// The update wizard's state: what the timer, the screens and the wizard button read and change.
// One object, owned by the main window, used on the window's thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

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

struct WizardState {
    // The screen: GUI_SAY_DOWNLOAD, GUI_SAY_PLUG, GUI_SAY_FAIL, the progress steps 0 to 19 or
    // GUI_SAY_COMPLETE.
    std::int32_t STATUS_OF_PNG = GUI_SAY_DOWNLOAD;
    // FAIL_NETWORK once the download has failed; reset only when the user takes a firmware from
    // this computer instead.
    int failCode = 0;
    // The state the timer last repainted for.
    int lastPainted = 0;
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
};
