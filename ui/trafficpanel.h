// The traffic list: every report sent and received as hex text, with its two
// buttons. During a download it holds its lines back and shows them at the end.
#pragma once

#include <QStringList>
#include <QWidget>
#include <memory>

class QListWidget;
class QPushButton;

namespace myrk5 {

class Prompts;

class TrafficPanel : public QWidget {
    Q_OBJECT
public:
    explicit TrafficPanel(QWidget* parent = nullptr);

    void setPrompts(std::shared_ptr<Prompts> prompts) { prompts_ = std::move(prompts); }
    // Where "Save Data" proposes to save first; then where it saved last.
    void setDataFolder(const QString& folder) { dataFolder_ = folder; }

    void addLine(const QString& line);
    // Stops repainting; lines are held back until resume().
    void suspend();
    void resume();
    // Every line, those held back included.
    QStringList lines() const;

private:
    void btnClearClick();
    void btnSaveDataClick();

    std::shared_ptr<Prompts> prompts_;
    QString dataFolder_;
    QListWidget* list_;
    bool suspended_ = false;
    QStringList held_;
};

} // namespace myrk5
