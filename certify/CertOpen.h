#pragma once

// Opening the certification program named in the settings, and for two
// kinds of certification program the companion program beside this one.

class QWidget;

enum class CertOpenResult {
    WebSite,           // type "21": told to use the browser, nothing started
    ProgramMissing,    // the configured program file does not exist
    Started,           // the program started (and its companion, if any)
    CompanionRunning,  // the program started; its companion's window was open already
    CompanionMissing,  // the program started; the companion file is missing
};

// Uses BuyerInfo.SoftType, BuyerInfo.RenZhenSoft and AppPath; every box is
// owned by owner. Leaves the process's current folder at the program's.
CertOpenResult OpenCertificationProgram(QWidget* owner);
