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
constexpr int kTimeLabelWidth = 230;  // the device time label's width when its text fits
constexpr int kClientWidth = 359;
constexpr int kClientHeight = 617;
constexpr int kBottomHeight = 41;
constexpr int kStatusHeight = 20;
// Caption and border of the window: outer heights below include them.
constexpr int kFrameHeight = 39;

template <class W>
W* Make(QWidget* parent, const char* name, const QString& text, QRect geometry)
{
    auto* w = new W(text, parent);
    w->setObjectName(name);
    if (geometry.width() > 0)
        w->setGeometry(geometry);
    else
        w->move(geometry.topLeft()), w->adjustSize();
    return w;
}
}  // namespace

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

    pnlSetClock = new QWidget(this);
    pnlSetClock->setObjectName("pnlSetClock");

    GroupBox1 = Make<QGroupBox>(pnlSetClock, "GroupBox1", "Alarm Delay", {13, 15, 327, 98});
    const int delayX[] = {19, 89, 164, 239};
    for (int i = 0; i < 4; ++i) {
        const QString name = QStringLiteral("rbnDelay%1").arg(i + 1);
        rbnDelay[std::size_t(i)] = Make<QRadioButton>(GroupBox1, qPrintable(name), kAlarmDelays[std::size_t(i)].caption,
                                                      {delayX[i], 25, 0, 0});
        rbnDelay[std::size_t(i)]->setObjectName(name);
        connect(rbnDelay[std::size_t(i)], &QRadioButton::clicked, this, &TformSetClock::rbnDelay1Click);
    }
    btnSetAlarmDelay = Make<QPushButton>(GroupBox1, "btnSetAlarmDelay", "Set Alarm Delay", {95, 59, 130, 25});

    GroupBox2 = Make<QGroupBox>(pnlSetClock, "GroupBox2", "Device Clock", {13, 123, 327, 254});
    lblTime = Make<QLabel>(GroupBox2, "lblTime", "Device Tme", {40, 30, kTimeLabelWidth, 16});
    QFont italic = f;
    italic.setItalic(true);
    lblTime->setFont(italic);
    lblTime->setStyleSheet(QStringLiteral("color: navy"));
    Make<QLabel>(GroupBox2, "Label2", "Set To:", {40, 68, 0, 0});
    rbnCurrent = Make<QRadioButton>(GroupBox2, "rbnCurrent", "Use Computer Time", {41, 90, 0, 0});
    rbnCurrent->setChecked(true);
    rbnCustom = Make<QRadioButton>(GroupBox2, "rbnCustom", "Use Custom Time", {41, 113, 0, 0});
    dtpDate = new QDateEdit(GroupBox2);
    dtpDate->setObjectName("dtpDate");
    dtpDate->setGeometry(60, 136, 200, 24);
    dtpDate->setDisplayFormat(QStringLiteral("MM/dd/yyyy"));
    dtpDate->setCalendarPopup(true);
    dtpDate->setMinimumDate(QDate(1900, 1, 1));
    dtpDate->setEnabled(false);
    dtpTime = new QTimeEdit(GroupBox2);
    dtpTime->setObjectName("dtpTime");
    dtpTime->setGeometry(60, 165, 200, 24);
    dtpTime->setDisplayFormat(QStringLiteral("hh:mm:ss AP"));
    dtpTime->setEnabled(false);
    btnSetTime = Make<QPushButton>(GroupBox2, "btnSetTime", "Set Clock", {95, 212, 130, 25});

    GroupBox3 = Make<QGroupBox>(pnlSetClock, "GroupBox3", "Radio Factory Reset", {13, 385, 327, 62});
    btnReset = Make<QPushButton>(GroupBox3, "btnReset", "Reset Radio", {82, 26, 161, 25});

    GroupBox4 = Make<QGroupBox>(pnlSetClock, "GroupBox4", "Settings", {13, 454, 327, 89});
    cbManualActivation = Make<QCheckBox>(GroupBox4, "cbManualActivation", "Manual Activation On", {26, 33, 185, 17});
    cbClockNotify = Make<QCheckBox>(GroupBox4, "cbClockNotify", "Clock Notification Off", {26, 56, 185, 17});
    btnSettings = Make<QPushButton>(GroupBox4, "btnSettings", "Set", {238, 32, 75, 25});

    pnlBottom = new QWidget(this);
    pnlBottom->setObjectName("pnlBottom");
    cbxMisc = new QComboBox(pnlBottom);
    cbxMisc->setObjectName("cbxMisc");
    cbxMisc->setGeometry(10, 8, 150, 24);
    for (auto c : {TestCommand::EraseLog, TestCommand::FillLog, TestCommand::MotionOff, TestCommand::MotionOn})
        cbxMisc->addItem(QString::fromLatin1(TestCommandCaption(c)));
    cbxMisc->setPlaceholderText(QStringLiteral("Erase Log"));
    cbxMisc->setCurrentIndex(-1);
    btnGo = Make<QPushButton>(pnlBottom, "btnGo", "Go", {172, 8, 75, 25});
    btnClose = Make<QPushButton>(pnlBottom, "btnClose", "Close", {265, 8, 75, 25});
    btnClose->setAutoDefault(false);

    StatusBar1 = new QLabel(this);
    StatusBar1->setObjectName("StatusBar1");
    StatusBar1->setFrameShape(QFrame::Panel);
    StatusBar1->setFrameShadow(QFrame::Sunken);

    connect(btnSetAlarmDelay, &QPushButton::clicked, this, &TformSetClock::btnSetAlarmDelayClick);
    connect(btnSetTime, &QPushButton::clicked, this, &TformSetClock::btnSetTimeClick);
    connect(btnSettings, &QPushButton::clicked, this, &TformSetClock::btnSettingsClick);
    connect(btnReset, &QPushButton::clicked, this, &TformSetClock::btnResetClick);
    connect(btnGo, &QPushButton::clicked, this, &TformSetClock::btnGoClick);
    connect(btnClose, &QPushButton::clicked, this, &TformSetClock::reject);  // Esc calls it too
    connect(rbnCurrent, &QRadioButton::clicked, this, [this] {
        dtpDate->setEnabled(false);
        dtpTime->setEnabled(false);
    });
    connect(rbnCustom, &QRadioButton::clicked, this, [this] {
        dtpDate->setEnabled(true);
        dtpTime->setEnabled(true);
    });
    connect(dtpDate, &QDateEdit::dateChanged, this, &TformSetClock::dtpDateChange);
    connect(dtpTime, &QTimeEdit::timeChanged, this, &TformSetClock::dtpTimeChange);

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
}

void TformSetClock::setDevice(DeviceLink* device)
{
    if (device != Z5Device)
        forgetSettings();  // another device's bytes must never be written back
    Z5Device = device;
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
    SettingsByte4 = SettingsByte5 = SettingsByte6 = SettingsByte7 = 0;
    settingsRead_ = false;
    updateCommandButtons();
}

void TformSetClock::tell(const QString& text)
{
    if (prompts_)
        prompts_->message(this, text);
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
    if (!result.ok())
        setStatus(result.failure);
    else if (!result.done.isEmpty())
        setStatus(result.done);
    leaveBusy();
    if (std::exchange(readAfterCommand_, false) && isVisible()) {
        nextBlocking_ = false;
        if (!Z5Device || !config_->readSettings())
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
    const int client = outer - kFrameHeight;
    setFixedSize(kClientWidth, client);
    const int pnlHeight = client - kBottomHeight - kStatusHeight;
    pnlSetClock->setGeometry(0, 0, kClientWidth, pnlHeight);
    pnlBottom->setGeometry(0, pnlHeight, kClientWidth, kBottomHeight);
    StatusBar1->setGeometry(0, client - kStatusHeight, 300, kStatusHeight);
    GroupBox3->setVisible(reset);
    GroupBox4->move(13, reset ? 454 : 385);
    // A group left below the panel's visible part cannot be reached, not even by Tab.
    GroupBox4->setVisible(GroupBox4->y() < pnlHeight);
    cbxMisc->setVisible(tests);
    btnGo->setVisible(tests);
}

void TformSetClock::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    FormShow();
}

void TformSetClock::reject()
{
    if (blocking_)
        return;  // Close is disabled while a command holds the dialog; so is Esc
    QDialog::reject();
}

void TformSetClock::closeEvent(QCloseEvent* e)
{
    if (blocking_) {
        e->ignore();  // Close is disabled while a command holds the dialog
        return;
    }
    QDialog::closeEvent(e);
}

void TformSetClock::FormShow()
{
    const bool device = Z5Device != nullptr;
    for (auto* r : rbnDelay)
        r->setEnabled(device);
    dtpDate->setEnabled(rbnCustom->isChecked() && device);
    dtpTime->setEnabled(rbnCustom->isChecked() && device);
    settingPickers_ = true;
    const QDateTime now = QDateTime::currentDateTime();
    dtpTime->setTime(now.time());
    dtpDate->setDate(now.date());
    settingPickers_ = false;
    applyModeLayout();
    // What is shown must come from this device now, not from an earlier showing.
    forgetSettings();
    nextBlocking_ = false;
    if (!config_ || !device)
        return;
    if (config_->isRunning())
        readAfterCommand_ = true;  // read once the command going on has ended
    else
        config_->readSettings();
}

// ---- values from the device ----------------------------------------------------

void TformSetClock::UpdateFlags(std::uint8_t byte4, std::uint8_t byte5, std::uint8_t byte6, std::uint8_t byte7)
{
    SettingsByte4 = byte4;
    SettingsByte5 = byte5;
    SettingsByte6 = byte6;
    SettingsByte7 = byte7;
    settingsRead_ = true;
    cbManualActivation->setChecked(byte4 & kManualActivationBit);
    cbClockNotify->setChecked(byte5 & kClockNotifyOffBit);
    updateCommandButtons();
}

void TformSetClock::UpdateAlarmDelay(const QString& val)
{
    if (const auto i = AlarmDelayIndex(val))
        rbnDelay[std::size_t(*i)]->setChecked(true);
    keepSetAlarmDelay_ = false;
    btnSetAlarmDelay->setEnabled(false);
    updateCommandButtons();
}

void TformSetClock::UpdateClock(std::uint8_t byte4, std::uint8_t byte3, std::uint8_t byte2, std::uint8_t byte1)
{
    const auto t = DeviceClockTime(byte4, byte3, byte2, byte1);
    if (!t) {
        // After the command has ended, never from inside its steps.
        const QString text = QStringLiteral("'%1' is not a valid date and time")
                                 .arg(DecodeHexBytesToTimeStr(byte4, byte3, byte2, byte1, false));
        QMetaObject::invokeMethod(this, [this, text] { tell(text); }, Qt::QueuedConnection);
        return;
    }
    const QLocale locale = QLocale::system();
    QString text = QStringLiteral("Device Time: ") + locale.toString(t->date(), QLocale::ShortFormat);
    if (t->time() != QTime(0, 0))
        text += QLatin1Char(' ') + locale.toString(t->time(), QLocale::LongFormat);
    lblTime->setText(text);
    // Long time formats and wider system fonts outgrow the label's own width; let it
    // use the group box's free width rather than cut off the seconds.
    const int room = GroupBox2->width() - lblTime->x() - 8;
    const int needed = lblTime->fontMetrics().horizontalAdvance(text) + 4;
    lblTime->resize(std::clamp(needed, kTimeLabelWidth, std::max(kTimeLabelWidth, room)), lblTime->height());
}

// ---- commands ------------------------------------------------------------------

QString TformSetClock::statusText() const { return StatusBar1->text(); }

void TformSetClock::setStatus(const QString& text) { StatusBar1->setText(text); }

void TformSetClock::enterBusy(bool blocking)
{
    // One command at a time: the command buttons rest while one runs. Set Alarm
    // Delay and Reset Radio hold the whole dialog for their pauses, as a busy
    // cursor shows, but the window keeps repainting.
    busy_ = true;
    blocking_ = blocking;
    if (blocking) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        btnClose->setEnabled(false);
    }
    updateCommandButtons();
}

void TformSetClock::leaveBusy()
{
    if (!busy_)
        return;
    if (blocking_) {
        QApplication::restoreOverrideCursor();
        btnClose->setEnabled(true);
    }
    busy_ = blocking_ = false;
    updateCommandButtons();
}

void TformSetClock::updateCommandButtons()
{
    const bool free = !busy_;
    const bool delayChosen = std::any_of(rbnDelay.begin(), rbnDelay.end(), [](auto* r) { return r->isChecked(); });
    btnSetAlarmDelay->setEnabled(free && keepSetAlarmDelay_ && delayChosen);
    btnSetAlarmDelay->setToolTip(delayChosen ? QString() : tr("Choose a delay first."));
    btnSetTime->setEnabled(free && keepSetTime_);
    btnReset->setEnabled(free);
    btnGo->setEnabled(free);
    btnSettings->setEnabled(free && settingsRead_);
    btnSettings->setToolTip(settingsRead_ ? QString() : tr("The settings have not been read from the device yet."));
}

void TformSetClock::rbnDelay1Click()
{
    keepSetAlarmDelay_ = true;
    updateCommandButtons();
}

void TformSetClock::btnSetAlarmDelayClick()
{
    std::optional<std::uint16_t> value;
    for (std::size_t i = 0; i < rbnDelay.size(); ++i)
        if (rbnDelay[i]->isChecked())
            value = kAlarmDelays[i].sent;
    nextBlocking_ = true;
    if (value && config_)
        config_->setAlarmDelay(value);
}

void TformSetClock::btnSetTimeClick()
{
    QDateTime DateToSet = QDateTime::currentDateTime();
    if (rbnCustom->isChecked())
        DateToSet = QDateTime(dtpDate->date(), dtpTime->time());
    nextBlocking_ = false;
    if (config_)
        config_->setClock(DateToSet);
}

void TformSetClock::btnSettingsClick()
{
    if (!settingsRead_ || !config_)
        return;
    nextBlocking_ = false;
    config_->writeFlags(settingsBytes(), cbManualActivation->isChecked(), cbClockNotify->isChecked());
}

void TformSetClock::btnResetClick()
{
    if (prompts_ && !prompts_->confirm(this, tr("Reset the radio of the device to its factory settings?")))
        return;
    nextBlocking_ = true;
    if (config_)
        config_->resetRadio();
}

void TformSetClock::btnGoClick()
{
    if (cbxMisc->currentIndex() < 0)
        cbxMisc->setCurrentIndex(0);
    const auto command = static_cast<TestCommand>(cbxMisc->currentIndex());
    // The log is the wearer's incident record: erasing or overwriting it is asked first.
    const QString question =
        command == TestCommand::EraseLog
            ? tr("Erase the event log of the device? The log cannot be brought back.")
        : command == TestCommand::FillLog
            ? tr("Fill the event log of the device with test entries? The log it holds now cannot be brought back.")
            : QString();
    if (!question.isEmpty() && prompts_ && !prompts_->confirm(this, question))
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
    if (dtpDate->date() < kLowestClockDate) {
        tell(QStringLiteral("Device Date must be greater then 2015"));
        dtpDate->setDate(kLowestClockDate);
    } else if (dtpDate->date() > kHighestClockDate) {
        tell(QStringLiteral("Device Date must be less then 2064"));
        dtpDate->setDate(kHighestClockDate);
    }
    settingPickers_ = false;
}

}  // namespace myrk5
