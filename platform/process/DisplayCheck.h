#pragma once

// Qt ends a start whose every display fails to answer in an abort, with a
// core file and advice to reinstall the program. While one of these
// objects lives (around the making of the QApplication), such a start
// instead prints one line that names each display the environment gave
// and why it did not answer, and the process ends with status 0, before
// the settings file is touched. Qt's own messages of that time are held
// back, and handed on as usual when the start goes on.
class DisplayCheck {
public:
    // Starts holding Qt's messages; programName begins the failure's line
    // and must outlive this object.
    explicit DisplayCheck(const char* programName);
    // Hands the held messages on, in order, and stops holding.
    ~DisplayCheck();

    DisplayCheck(const DisplayCheck&) = delete;
    DisplayCheck& operator=(const DisplayCheck&) = delete;
};
