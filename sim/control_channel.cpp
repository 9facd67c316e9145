/*
 * Feeds control lines to the executor from two kinds of GLib main loop sources. Bytes from the
 * FIFO collect in a buffer until a line break completes a line, which is then executed, counted
 * and acknowledged in a file beside the FIFO. Script lines become one-shot timers and are not
 * counted. The sources hold a plain pointer to the channel, so it must outlive the running of the
 * loop.
 */
#include "sim/control_channel.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "sim/control_line.h"

namespace sim {

ControlChannel::~ControlChannel() {
    if (fifoFd_ >= 0) close(fifoFd_);
    if (fifoKeepAlive_ >= 0) close(fifoKeepAlive_);
    if (ownsFifo_) unlink(fifoPath_.c_str());
    if (!fifoPath_.empty()) unlink((fifoPath_ + ".done").c_str());
}

void ControlChannel::Acknowledge() {
    // Tests wait for this count to know that their control lines have taken effect.
    const std::string done = fifoPath_ + ".done";
    // Written under another name and then renamed, so a reader finds the old count or the new one
    // but not half a file.
    const std::string partial = done + ".tmp";
    {
        // The inner block closes the stream, which writes out its buffer, before the rename.
        std::ofstream file(partial, std::ios::trunc);
        file << executed_ << "\n";
    }
    std::rename(partial.c_str(), done.c_str());
}

gboolean ControlChannel::OnFifoReadable(gint fd, GIOCondition, gpointer self) {
    auto* channel = static_cast<ControlChannel*>(self);
    char buffer[4096];
    ssize_t count;
    // The descriptor does not block, so read() returns -1 once the FIFO is drained and the loop
    // ends.
    while ((count = read(fd, buffer, sizeof buffer)) > 0) {
        channel->received_.append(buffer, static_cast<std::size_t>(count));
    }
    std::string::size_type end;
    while ((end = channel->received_.find('\n')) != std::string::npos) {
        const std::string line = channel->received_.substr(0, end);
        // Bytes after the last line break stay in the buffer until a later read completes them.
        channel->received_.erase(0, end + 1);
        channel->execute_(line);
        ++channel->executed_;
        channel->Acknowledge();
    }
    return G_SOURCE_CONTINUE;
}

bool ControlChannel::OpenFifo(const std::string& path) {
    fifoPath_ = path;
    if (fifoPath_.empty()) {
        fifoPath_ =
            std::string(g_get_tmp_dir()) + "/tessel-sim-" + std::to_string(getpid()) + ".ctl";
    }
    struct stat info {};
    if (stat(fifoPath_.c_str(), &info) != 0) {
        if (mkfifo(fifoPath_.c_str(), 0600) != 0) {
            std::fprintf(stderr, "tessel-sim: cannot create %s: %s\n", fifoPath_.c_str(),
                         std::strerror(errno));
            return false;
        }
        ownsFifo_ = true;
    } else if (!S_ISFIFO(info.st_mode)) {
        std::fprintf(stderr, "tessel-sim: %s is not a FIFO\n", fifoPath_.c_str());
        return false;
    }
    // The reading end must be opened first: a non-blocking open for writing fails while the FIFO
    // has no reader.
    fifoFd_ = open(fifoPath_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // Holding a writer open keeps the FIFO from signalling end-of-file between writers.
    fifoKeepAlive_ = open(fifoPath_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fifoFd_ < 0 || fifoKeepAlive_ < 0) return false;
    g_unix_fd_add(fifoFd_, G_IO_IN, OnFifoReadable, this);
    Acknowledge();
    return true;
}

bool ControlChannel::LoadScript(const std::string& path) {
    std::ifstream file(path);
    if (!file) {
        std::fprintf(stderr, "tessel-sim: cannot read %s\n", path.c_str());
        return false;
    }
    struct Pending {
        ControlChannel* channel;
        std::string line;
    };
    std::string line;
    while (std::getline(file, line)) {
        const ControlLine parsed = ParseControlLine(line);
        // Skips blank lines, comments and lines that hold nothing but a time.
        if (parsed.words.empty()) continue;
        if (!parsed.at) {
            std::fprintf(stderr, "tessel-sim: script line without a time: \"%s\"\n", line.c_str());
            return false;
        }
        // Times count from this call, not from the line before: 2.5 becomes a timer of 2500 ms.
        // The last argument frees the Pending when the timer is removed, so the callback does not.
        g_timeout_add_full(
            G_PRIORITY_DEFAULT, static_cast<guint>(*parsed.at * 1000.0),
            [](gpointer data) -> gboolean {
                auto* pending = static_cast<Pending*>(data);
                pending->channel->execute_(pending->line);
                return G_SOURCE_REMOVE;
            },
            new Pending{this, parsed.Command()},
            [](gpointer data) { delete static_cast<Pending*>(data); });
    }
    return true;
}

}  // namespace sim
