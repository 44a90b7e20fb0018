#pragma once

#include <chrono>
#include <string>

// Which of the displays that the environment names Qt may connect to. Qt
// connects to a display and waits for its answer without a time limit: a
// display that accepts the connection and never answers (an SSH forwarding
// whose far end hangs, a stale socket of a stopped server) would hold the
// start for ever, and one that closes the connection or answers with
// garbage ends Qt's Wayland plugin with status 1, before Qt would have
// tried the other display. So each display Qt would try is asked first,
// here, for at most AnswerTime, and one that does not answer counts as one
// that is not there.
class DisplayChoice {
public:
    // How long a display has to answer before it counts as not there.
    static constexpr std::chrono::seconds AnswerTime{5};

    // Asks each display that Qt would try (DISPLAY and WAYLAND_DISPLAY, or
    // those that QT_QPA_PLATFORM names), all at once, each on a thread of
    // its own, and waits at most AnswerTime: a thread whose display has not
    // answered by then is given up, blocked in the display library, for
    // the rest of the process. Where QT_QPA_PLATFORM names a platform that
    // is not a display's (offscreen, minimal...), nothing is asked: that
    // platform is Qt's to start. Called before Qt is started; programName
    // begins Refusal's line.
    static DisplayChoice Make(const std::string& programName);

    // True where no display that Qt would try answered: the window cannot
    // open anywhere.
    bool NoneAnswers() const { return !refusal_.empty(); }
    // The line that names each display and why it could not be used,
    // ending in a line break; empty where one answers.
    const std::string& Refusal() const { return refusal_; }
    // The platforms for Qt's -platform option: those of the displays that
    // answered, in Qt's order, where some did not; empty where every one
    // answered (or nothing was asked), so that Qt chooses as it would.
    const std::string& Platform() const { return platform_; }

private:
    std::string refusal_;
    std::string platform_;
};
