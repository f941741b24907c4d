// What the main window decides without a window: the device buttons and texts when a
// device comes and goes, what stands where the version is shown, the lock of the buttons
// while the window is busy, how a log is read, and the one message after a load and the
// download before it. The window lays out, wires and applies what this gives.
#pragma once

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

#include "appcore/settings.h"
#include "device/result.h"
#include "device/session.h"
#include "log/loader.h"
#include "protocol/identity.h"

namespace myrk5 {

// The device buttons and the device status after an attachment or a removal.
struct DeviceButtons {
    bool downloadEnabled = false;
    bool configureEnabled = false;
    QString status; // the device status panel
    QString configureCaption; // empty: unchanged
    QString downloadCaption; // empty: unchanged
    std::optional<bool> initSerialsEnabled; // none: unchanged
    bool readVersion = false; // ask the device for its version and serial
};

// Which buttons can be pressed while the window is (not) busy.
struct ButtonLocks {
    bool close = true;
    bool print = true;
    bool open = true;
    bool download = false;
    bool configure = false;
    std::optional<bool> initSerials; // none: the button is not shown, leave it
};

// A message for the user; a warning when something went wrong.
struct Told {
    QString text;
    bool warning = false;
    bool empty() const { return text.isEmpty(); }
};

class MainFlow {
    Q_DECLARE_TR_FUNCTIONS(MainFlow)
public:
    // The window's settings, read when it is created and changed by the factory key chord.
    explicit MainFlow(const Settings& settings) : settings_(settings) { }

    // A device of a known model was attached.
    DeviceButtons Attached(const ModelInfo& m);
    // The device with this product ID went away; none for a product ID not known.
    std::optional<DeviceButtons> Removed(std::uint16_t pid);
    // The attached model keeps its log on its own USB drive.
    bool usesDriveLog() const { return useDriveLog_; }

    // What stands where the version and serial are shown; none leaves the text there.
    static std::optional<QString> IdentityText(const DeviceIdentity& id);
    // The devices that are attached but cannot be opened and what to do; empty for none.
    static QString UnopenedText(const QList<UnopenedDevice>& unopened);
    static ButtonLocks Locks(bool locked, bool deviceAttached, bool initSerialsShown, bool mainFamily);

    // How the window reads a log: the mode's entries, voltages with the locale's separator.
    DecodeOptions LoadOptions(const QString& decimalSeparator) const;
    // Where the log dialogs start: the data folder given, or the common one.
    static QString LogFolder(const QString& programDataPath);
    // The folder given, or the program's own, with a trailing "/".
    static QString ProgramDir(const QString& given);
    // The question to ask before opening a file that does not look like a device log; empty
    // when it does, or when it cannot be read (the loader tells why).
    static QString NotALogQuestion(const QString& fileName);
    // Why "User Manual" shows nothing: the places looked in, or no program for PDF files.
    static QString ManualNotFoundText(const QString& programDir);
    static QString ManualNotOpenedText(const QString& manual);

    // A download left its file, to be loaded next; its fault and result are told with the load.
    void Received(bool badData, const OpResult& result);
    // The one message for the load and the download before it: the fault first, then why.
    Told Loaded(const LoadResult& r);

private:
    const Settings& settings_;
    bool useDriveLog_ = false;
    bool downloadBadData_ = false; // the last download's fault, told after its log is shown
    OpResult downloadResult_; // how it ended, told with the fault
};

} // namespace myrk5
