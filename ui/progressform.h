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
    void StepIt() { bar_->setValue(std::min(bar_->value() + 1, bar_->maximum())); }
    void setPosition(int n) { bar_->setValue(n); }
    // Whether the work shown can be cancelled (a page sent to a printer cannot).
    void setCancelVisible(bool on);

signals:
    // Cancel or the close box.
    void cancelClicked();

protected:
    // The close box clicks Cancel; the close itself is allowed.
    void closeEvent(QCloseEvent* e) override;

private:
    QLabel* text_;
    QProgressBar* bar_;
    QPushButton* cancelButton_;
};

} // namespace myrk5
