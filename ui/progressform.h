// The small progress dialog shared by the log download and the log loader.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace myrk5 {

class TformProgress : public QDialog {
    Q_OBJECT
public:
    explicit TformProgress(QWidget* parent = nullptr);

    // Sets the text and the bar's maximum, resets the bar and shows the dialog non-modally.
    void showProgress(const QString& text, int maximum);
    void StepIt() { ProgressBar1->setValue(std::min(ProgressBar1->value() + 1, ProgressBar1->maximum())); }
    void setPosition(int n) { ProgressBar1->setValue(n); }
    // Whether the work shown can be cancelled (a page sent to a printer cannot).
    void setCancelVisible(bool on);

signals:
    // Cancel or the close box.
    void cancelClicked();

protected:
    // The close box clicks Cancel; the close itself is allowed.
    void closeEvent(QCloseEvent* e) override;

private:
    QLabel* Label1;
    QProgressBar* ProgressBar1;
    QPushButton* btnCancel;
};

}  // namespace myrk5
