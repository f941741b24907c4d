#include "setclockform.h"

#include <QApplication>
#include <algorithm>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTimeEdit>

#include "protocol/timetext.h"

namespace myrk5 {

namespace {
constexpr int kTimeLabelWidth = 230; // the device time label's width when its text fits
constexpr int kClientWidth = 359;
constexpr int kClientHeight = 617;
constexpr int kBottomHeight = 41;
constexpr int kStatusHeight = 20;
constexpr int kGroupGap = 13; // below the lowest group at design size
// Caption and border of the window: outer heights below include them.
constexpr int kFrameHeight = 39;

template <class W> W* Make(QWidget* parent, const char* name, const QString& text, QRect geometry)
{
    auto* w = new W(text, parent);
    w->setObjectName(name);
    if (geometry.width() > 0)
        w->setGeometry(geometry);
    else
        w->move(geometry.topLeft()), w->adjustSize();
    return w;
}
} // namespace

TformSetClock::TformSetClock(QWidget* parent) : QDialog(parent)
{
    setObjectName("formSetClock");
    setWindowTitle("Configure Device");
    prompts_ = std::make_shared<Prompts>();
    buildLayout();
}

void TformSetClock::buildLayout()
{
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(13);
    setFont(f);

    panel_ = new QWidget(this);
    panel_->setObjectName("pnlSetClock");

    delayGroup_ = Make<QGroupBox>(panel_, "GroupBox1", "Alarm Delay", {13, 15, 327, 98});
    const int delayX[] = {19, 89, 164, 239};
    for (int i = 0; i < 4; ++i) {
        const QString name = QStringLiteral("rbnDelay%1").arg(i + 1);
        delayButtons_[std::size_t(i)] = Make<QRadioButton>(delayGroup_, qPrintable(name),
                                                           kAlarmDelays[std::size_t(i)].caption, {delayX[i], 25, 0, 0});
        delayButtons_[std::size_t(i)]->setObjectName(name);
        // A click, also on the button already chosen; and a choice made otherwise (the
        // accessible action, the arrow keys), which toggles without a click.
        connect(delayButtons_[std::size_t(i)], &QRadioButton::clicked, this, &TformSetClock::rbnDelay1Click);
        connect(delayButtons_[std::size_t(i)], &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                rbnDelay1Click();
        });
    }
    setDelayButton_ = Make<QPushButton>(delayGroup_, "btnSetAlarmDelay", "Set Alarm Delay", {95, 59, 130, 25});

    clockGroup_ = Make<QGroupBox>(panel_, "GroupBox2", "Device Clock", {13, 123, 327, 254});
    deviceTime_ = Make<QLabel>(clockGroup_, "lblTime", "Device Tme", {40, 30, kTimeLabelWidth, 16});
    QFont italic = f;
    italic.setItalic(true);
    deviceTime_->setFont(italic);
    deviceTime_->setStyleSheet(QStringLiteral("color: navy"));
    Make<QLabel>(clockGroup_, "Label2", "Set To:", {40, 68, 0, 0});
    computerTime_ = Make<QRadioButton>(clockGroup_, "rbnCurrent", "Use Computer Time", {41, 90, 0, 0});
    computerTime_->setChecked(true);
    customTime_ = Make<QRadioButton>(clockGroup_, "rbnCustom", "Use Custom Time", {41, 113, 0, 0});
    customDate_ = new QDateEdit(clockGroup_);
    customDate_->setObjectName("dtpDate");
    customDate_->setAccessibleName(QStringLiteral("Custom date"));
    customDate_->setGeometry(60, 136, 200, 24);
    customDate_->setDisplayFormat(QStringLiteral("MM/dd/yyyy"));
    customDate_->setCalendarPopup(true);
    customDate_->setMinimumDate(QDate(1900, 1, 1));
    customDate_->setEnabled(false);
    customClock_ = new QTimeEdit(clockGroup_);
    customClock_->setObjectName("dtpTime");
    customClock_->setAccessibleName(QStringLiteral("Custom time"));
    customClock_->setGeometry(60, 165, 200, 24);
    customClock_->setDisplayFormat(QStringLiteral("hh:mm:ss AP"));
    customClock_->setEnabled(false);
    setClockButton_ = Make<QPushButton>(clockGroup_, "btnSetTime", "Set Clock", {95, 212, 130, 25});

    resetGroup_ = Make<QGroupBox>(panel_, "GroupBox3", "Radio Factory Reset", {13, 385, 327, 62});
    resetButton_ = Make<QPushButton>(resetGroup_, "btnReset", "Reset Radio", {82, 26, 161, 25});

    settingsGroup_ = Make<QGroupBox>(panel_, "GroupBox4", "Settings", {13, 454, 327, 89});
    manualActivation_ =
        Make<QCheckBox>(settingsGroup_, "cbManualActivation", "Manual Activation On", {26, 33, 185, 17});
    clockNotifyOff_ = Make<QCheckBox>(settingsGroup_, "cbClockNotify", "Clock Notification Off", {26, 56, 185, 17});
    setSettingsButton_ = Make<QPushButton>(settingsGroup_, "btnSettings", "Set", {238, 32, 75, 25});

    bottomPanel_ = new QWidget(this);
    bottomPanel_->setObjectName("pnlBottom");
    testCommand_ = new QComboBox(bottomPanel_);
    testCommand_->setObjectName("cbxMisc");
    testCommand_->setAccessibleName(QStringLiteral("Test command"));
    testCommand_->setGeometry(10, 8, 150, 24);
    for (auto c : {TestCommand::EraseLog, TestCommand::FillLog, TestCommand::MotionOff, TestCommand::MotionOn})
        testCommand_->addItem(QString::fromLatin1(TestCommandCaption(c)));
    testCommand_->setPlaceholderText(QStringLiteral("Erase Log"));
    testCommand_->setCurrentIndex(-1);
    goButton_ = Make<QPushButton>(bottomPanel_, "btnGo", "Go", {172, 8, 75, 25});
    closeButton_ = Make<QPushButton>(bottomPanel_, "btnClose", "Close", {265, 8, 75, 25});
    closeButton_->setAutoDefault(false);

    status_ = new QLabel(this);
    status_->setObjectName("StatusBar1");
    status_->setAccessibleDescription(QStringLiteral("Status"));
    status_->setFrameShape(QFrame::Panel);
    status_->setFrameShadow(QFrame::Sunken);

    connect(setDelayButton_, &QPushButton::clicked, this, &TformSetClock::btnSetAlarmDelayClick);
    connect(setClockButton_, &QPushButton::clicked, this, &TformSetClock::btnSetTimeClick);
    connect(setSettingsButton_, &QPushButton::clicked, this, &TformSetClock::btnSettingsClick);
    connect(resetButton_, &QPushButton::clicked, this, &TformSetClock::btnResetClick);
    connect(goButton_, &QPushButton::clicked, this, &TformSetClock::btnGoClick);
    connect(closeButton_, &QPushButton::clicked, this, &TformSetClock::reject); // Esc calls it too
    connect(customTime_, &QRadioButton::toggled, this, [this](bool custom) {
        customDate_->setEnabled(custom);
        customClock_->setEnabled(custom);
    });
    connect(customDate_, &QDateEdit::dateChanged, this, &TformSetClock::dtpDateChange);
    connect(customClock_, &QTimeEdit::timeChanged, this, &TformSetClock::dtpTimeChange);

    applyModeLayout();
    updateCommandButtons();
}

void TformSetClock::setSession(DeviceSession* session)
{
    delete config_;
    config_ = new DeviceConfig(session, this);
    connect(config_, &DeviceConfig::started, this, [this] { enterBusy(nextBlocking_); });
    connect(config_, &DeviceConfig::finished, this, &TformSetClock::onFinished);
    // Unplugging ends what runs and closes the dialog.
    // The attached device is the one the commands go to; unplugging ends what runs
    // and closes the dialog.
    if (!session)
        return;
    connect(session, &DeviceSession::attached, this, [this, session] { setDevice(session->Z5Device()); });
    connect(session, &DeviceSession::deviceRemoved, this, [this] { setDevice(nullptr); });
    setDevice(session->Z5Device()); // a dialog made after the attachment
}

void TformSetClock::setDevice(DeviceChannel* device)
{
    if (device != device_)
        forgetSettings(); // another device's bytes must never be written back
    device_ = device;
    if (!device) {
        if (config_ && config_->isRunning()) {
            // The command ends here; a dialog held by it must still close.
            config_->stop();
            leaveBusy();
            setStatus(tr("The device was removed."));
        }
        readAfterCommand_ = false;
        if (isVisible())
            close();
    }
}

void TformSetClock::forgetSettings()
{
    settingsBytes_ = {};
    settingsRead_ = false;
    updateCommandButtons();
}

void TformSetClock::tell(const QString& text)
{
    if (prompts_)
        prompts_->warning(this, text);
}

void TformSetClock::onFinished(const ConfigResult& result)
{
    const auto& v = result.values;
    if (v.flags)
        UpdateFlags((*v.flags)[0], (*v.flags)[1], (*v.flags)[2], (*v.flags)[3]);
    if (v.alarmDelay)
        UpdateAlarmDelay(*v.alarmDelay);
    if (v.clock)
        UpdateClock((*v.clock)[0], (*v.clock)[1], (*v.clock)[2], (*v.clock)[3]);
    if (!result.message.isEmpty())
        setStatus(result.message);
    leaveBusy();
    if (std::exchange(readAfterCommand_, false) && isVisible()) {
        nextBlocking_ = false;
        if (!device_ || !config_->readSettings())
            setStatus(tr("The settings could not be read: the device is not connected."));
    }
}

void TformSetClock::setModes(bool factoryMode, bool allowReset, bool extendedConfig)
{
    factoryMode_ = factoryMode;
    allowReset_ = allowReset;
    extendedConfig_ = extendedConfig;
    applyModeLayout();
}

void TformSetClock::applyModeLayout()
{
    int outer = kClientHeight + kFrameHeight;
    bool reset = true, tests = true;
    if (!factoryMode_) {
        outer = allowReset_ ? 547 : 477;
        if (extendedConfig_)
            outer += 88;
        reset = allowReset_;
        tests = extendedConfig_;
    }
    int pnlHeight = outer - kFrameHeight - kBottomHeight - kStatusHeight;
    settingsGroup_->move(13, reset ? 454 : 385);
    // A group left below the panel's visible part cannot be reached, not even by Tab.
    const bool settings = settingsGroup_->y() < pnlHeight;
    // One that is shown is shown whole, with the gap below it that the full dialog has.
    if (settings)
        pnlHeight = std::max(pnlHeight, settingsGroup_->geometry().bottom() + 1 + kGroupGap);
    const int client = pnlHeight + kBottomHeight + kStatusHeight;
    setFixedSize(kClientWidth, client);
    panel_->setGeometry(0, 0, kClientWidth, pnlHeight);
    bottomPanel_->setGeometry(0, pnlHeight, kClientWidth, kBottomHeight);
    status_->setGeometry(0, client - kStatusHeight, 300, kStatusHeight);
    resetGroup_->setVisible(reset);
    settingsGroup_->setVisible(settings);
    testCommand_->setVisible(tests);
    goButton_->setVisible(tests);
}

void TformSetClock::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    FormShow();
}

void TformSetClock::reject()
{
    if (blocking_)
        return; // Close is disabled while a command holds the dialog; so is Esc
    QDialog::reject();
}

void TformSetClock::closeEvent(QCloseEvent* e)
{
    if (blocking_) {
        e->ignore(); // Close is disabled while a command holds the dialog
        return;
    }
    QDialog::closeEvent(e);
}

void TformSetClock::FormShow()
{
    const bool device = device_ != nullptr;
    for (auto* r : delayButtons_)
        r->setEnabled(device);
    customDate_->setEnabled(customTime_->isChecked() && device);
    customClock_->setEnabled(customTime_->isChecked() && device);
    settingPickers_ = true;
    const QDateTime now = QDateTime::currentDateTime();
    customClock_->setTime(now.time());
    customDate_->setDate(now.date());
    settingPickers_ = false;
    applyModeLayout();
    // What is shown must come from this device now, not from an earlier showing.
    forgetSettings();
    nextBlocking_ = false;
    if (!config_ || !device)
        return;
    if (config_->isRunning())
        readAfterCommand_ = true; // read once the command going on has ended
    else
        config_->readSettings();
}

// ---- values from the device ----------------------------------------------------

void TformSetClock::UpdateFlags(std::uint8_t byte4, std::uint8_t byte5, std::uint8_t byte6, std::uint8_t byte7)
{
    settingsBytes_ = {byte4, byte5, byte6, byte7};
    settingsRead_ = true;
    manualActivation_->setChecked(byte4 & kManualActivationBit);
    clockNotifyOff_->setChecked(byte5 & kClockNotifyOffBit);
    updateCommandButtons();
}

void TformSetClock::UpdateAlarmDelay(const QString& val)
{
    if (const auto i = AlarmDelayIndex(val))
        delayButtons_[std::size_t(*i)]->setChecked(true);
    keepSetAlarmDelay_ = false;
    setDelayButton_->setEnabled(false);
    updateCommandButtons();
}

void TformSetClock::UpdateClock(std::uint8_t byte4, std::uint8_t byte3, std::uint8_t byte2, std::uint8_t byte1)
{
    const auto t = DeviceClockTime(byte4, byte3, byte2, byte1);
    if (!t) {
        // After the command has ended, never from inside its steps.
        const QString text = QStringLiteral("'%1' is not a valid date and time")
                                 .arg(DecodeHexBytesToTimeStr(byte4, byte3, byte2, byte1, false));
        QMetaObject::invokeMethod(
            this, [this, text] { tell(text); }, Qt::QueuedConnection);
        return;
    }
    // In the form of the pickers below it, so the two read alike; the device's clock
    // has no time zone, so none is shown.
    QString text =
        QStringLiteral("Device Time: ") + customDate_->locale().toString(t->date(), customDate_->displayFormat());
    if (t->time() != QTime(0, 0))
        text += QLatin1Char(' ') + customClock_->locale().toString(t->time(), customClock_->displayFormat());
    deviceTime_->setText(text);
    // Wider system fonts outgrow the label's own width; let it use the group box's free
    // width rather than cut off the seconds.
    const int room = clockGroup_->width() - deviceTime_->x() - 8;
    const int needed = deviceTime_->fontMetrics().horizontalAdvance(text) + 4;
    deviceTime_->resize(std::clamp(needed, kTimeLabelWidth, std::max(kTimeLabelWidth, room)), deviceTime_->height());
}

// ---- commands ------------------------------------------------------------------

QString TformSetClock::statusText() const { return status_->text(); }

void TformSetClock::setStatus(const QString& text) { status_->setText(text); }

void TformSetClock::enterBusy(bool blocking)
{
    // One command at a time: the command buttons rest while one runs. Set Alarm
    // Delay and Reset Radio hold the whole dialog for their pauses, as a busy
    // cursor shows, but the window keeps repainting.
    busy_ = true;
    blocking_ = blocking;
    if (blocking) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        closeButton_->setEnabled(false);
    }
    updateCommandButtons();
}

void TformSetClock::leaveBusy()
{
    if (!busy_)
        return;
    if (blocking_) {
        QApplication::restoreOverrideCursor();
        closeButton_->setEnabled(true);
    }
    busy_ = blocking_ = false;
    updateCommandButtons();
}

void TformSetClock::updateCommandButtons()
{
    const bool free = !busy_;
    const bool delayChosen =
        std::any_of(delayButtons_.begin(), delayButtons_.end(), [](auto* r) { return r->isChecked(); });
    setDelayButton_->setEnabled(free && keepSetAlarmDelay_ && delayChosen);
    setDelayButton_->setToolTip(delayChosen ? QString() : tr("Choose a delay first."));
    setClockButton_->setEnabled(free && keepSetTime_);
    resetButton_->setEnabled(free);
    goButton_->setEnabled(free);
    setSettingsButton_->setEnabled(free && settingsRead_);
    setSettingsButton_->setToolTip(settingsRead_ ? QString()
                                                 : tr("The settings have not been read from the device yet."));
}

void TformSetClock::rbnDelay1Click()
{
    keepSetAlarmDelay_ = true;
    updateCommandButtons();
}

void TformSetClock::btnSetAlarmDelayClick()
{
    std::optional<std::uint16_t> value;
    for (std::size_t i = 0; i < delayButtons_.size(); ++i)
        if (delayButtons_[i]->isChecked())
            value = kAlarmDelays[i].sent;
    nextBlocking_ = true;
    if (value && config_)
        config_->setAlarmDelay(value);
}

void TformSetClock::btnSetTimeClick()
{
    QDateTime DateToSet = QDateTime::currentDateTime();
    if (customTime_->isChecked())
        DateToSet = QDateTime(customDate_->date(), customClock_->time());
    nextBlocking_ = false;
    if (config_)
        config_->setClock(DateToSet);
}

void TformSetClock::btnSettingsClick()
{
    if (!settingsRead_ || !config_)
        return;
    nextBlocking_ = false;
    config_->writeFlags(settingsBytes(), manualActivation_->isChecked(), clockNotifyOff_->isChecked());
}

void TformSetClock::btnResetClick()
{
    if (prompts_ &&
        !prompts_->confirm(this, tr("Reset the radio of the device to its factory settings?"), Prompts::Default::No))
        return;
    nextBlocking_ = true;
    if (config_)
        config_->resetRadio();
}

void TformSetClock::btnGoClick()
{
    if (testCommand_->currentIndex() < 0)
        testCommand_->setCurrentIndex(0);
    const auto command = static_cast<TestCommand>(testCommand_->currentIndex());
    // The log is the wearer's incident record: erasing or overwriting it is asked first.
    const QString question = command == TestCommand::EraseLog
        ? tr("Erase the event log of the device? The log cannot be brought back.")
        : command == TestCommand::FillLog
        ? tr("Fill the event log of the device with test entries? The log it holds now cannot be brought back.")
        : QString();
    if (!question.isEmpty() && prompts_ && !prompts_->confirm(this, question, Prompts::Default::No))
        return;
    nextBlocking_ = false;
    if (config_)
        config_->runTest(command, eraseGuard_);
}

void TformSetClock::dtpTimeChange()
{
    // The date picker carries the whole custom time; only its time part follows.
}

void TformSetClock::dtpDateChange()
{
    if (settingPickers_)
        return;
    settingPickers_ = true;
    if (customDate_->date() < kLowestClockDate) {
        tell(QStringLiteral("Device Date must be greater then 2015"));
        customDate_->setDate(kLowestClockDate);
    } else if (customDate_->date() > kHighestClockDate) {
        tell(QStringLiteral("Device Date must be less then 2064"));
        customDate_->setDate(kHighestClockDate);
    }
    settingPickers_ = false;
}

} // namespace myrk5

#include "moc_setclockform.cpp"
