#pragma once

#include <string>

// Qt ends a start whose platform it cannot start (QT_QPA_PLATFORM naming
// one it does not have, a display that answered DisplayChoice and then
// failed Qt) in an abort, with a core file and advice to reinstall the
// program. While one of these objects lives (around the making of the
// QApplication), such a start instead hands on what Qt said before its
// failure, prints one line that says which platform could not be started,
// and the process ends with status 0, before the settings file is touched.
// Qt's own messages of that time are held back, and handed on as usual
// when the start goes on.
class DisplayCheck {
public:
    // Starts holding Qt's messages; programName begins the failure's line
    // and must outlive this object; platform is what Qt was given to try
    // (its -platform option, empty where Qt chooses by itself).
    DisplayCheck(const char* programName, std::string platform);
    // Hands the held messages on, in order, and stops holding.
    ~DisplayCheck();

    DisplayCheck(const DisplayCheck&) = delete;
    DisplayCheck& operator=(const DisplayCheck&) = delete;
};
