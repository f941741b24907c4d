#include "ui/trafficpanel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QListWidget>
#include <QTextStream>
#include <QVBoxLayout>

#include "ui/button.h"
#include "ui/prompts.h"

namespace myrk5 {

TrafficPanel::TrafficPanel(QWidget* parent) : QWidget(parent)
{
    setObjectName("Panel1");
    auto* side = new QVBoxLayout(this);
    side->setContentsMargins(0, 0, 0, 0);
    auto* buttons = new QHBoxLayout;
    auto* clear = MakeButton("Clear History", "btnClear", this, {120, 27});
    auto* save = MakeButton("Save Data", "btnSaveData", this, {120, 27});
    buttons->addWidget(clear);
    buttons->addWidget(save);
    side->addLayout(buttons);
    list_ = new QListWidget(this);
    list_->setObjectName("ListBox1");
    list_->setAccessibleName(QStringLiteral("Traffic"));
    QFont mono("Courier New");
    mono.setStyleHint(QFont::Monospace);
    list_->setFont(mono);
    list_->setUniformItemSizes(true);
    side->addWidget(list_);
    connect(clear, &QPushButton::clicked, this, &TrafficPanel::btnClearClick);
    connect(save, &QPushButton::clicked, this, &TrafficPanel::btnSaveDataClick);
}

void TrafficPanel::addLine(const QString& line)
{
    if (suspended_)
        held_.push_back(line);
    else
        list_->addItem(line);
}

void TrafficPanel::suspend()
{
    list_->repaint();
    list_->setUpdatesEnabled(false);
    list_->setEnabled(false);
    suspended_ = true;
}

void TrafficPanel::resume()
{
    if (!suspended_)
        return;
    suspended_ = false;
    list_->addItems(held_);
    held_.clear();
    list_->setUpdatesEnabled(true);
    list_->setEnabled(true);
    list_->scrollToBottom();
}

QStringList TrafficPanel::lines() const
{
    QStringList out;
    for (int i = 0; i < list_->count(); ++i)
        out << list_->item(i)->text();
    return out + held_;
}

void TrafficPanel::btnClearClick() { list_->clear(); }

void TrafficPanel::btnSaveDataClick()
{
    if (!prompts_)
        return;
    const QString name = prompts_->saveFileName(window(), dataFolder_, "Data", "Text File (*.txt)|*.txt", "txt");
    if (name.isEmpty())
        return;
    dataFolder_ = QFileInfo(name).absolutePath(); // the next save starts there
    // A fault says which file, since the system's text does not.
    const auto fault = [&](const QFile& f) {
        prompts_->warning(
            window(),
            tr("The traffic list could not be saved as %1.\n%2").arg(QDir::toNativeSeparators(name), f.errorString()));
    };
    QFile f(name);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        fault(f);
        return;
    }
    QTextStream out(&f);
    for (const QString& line : lines())
        out << line << '\n';
    out.flush();
    if (f.error() != QFileDevice::NoError)
        fault(f);
}

} // namespace myrk5

#include "moc_trafficpanel.cpp"
