#include "progressform.h"

#include <QCloseEvent>

namespace myrk5 {

TformProgress::TformProgress(QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                  Qt::WindowCloseButtonHint)
{
    setObjectName("formProgress");
    setWindowTitle("Progress");
    setFixedSize(279, 133);
    QFont f("Tahoma");
    f.setPixelSize(11);
    setFont(f);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xD0, 0xB8, 0xFE));
    setPalette(pal);

    text_ = new QLabel(this);
    text_->setObjectName("Label1");
    QFont lf = f;
    lf.setPixelSize(16);
    text_->setFont(lf);
    text_->setWordWrap(true);
    text_->setAlignment(Qt::AlignCenter);
    text_->setGeometry(8, 8, 263, 60);

    cancelButton_ = new QPushButton("Cancel", this);
    cancelButton_->setObjectName("btnCancel");
    cancelButton_->setGeometry(102, 72, 75, 25);
    connect(cancelButton_, &QPushButton::clicked, this, &TformProgress::cancelClicked);

    bar_ = new QProgressBar(this);
    bar_->setObjectName("ProgressBar1");
    bar_->setAccessibleName(QStringLiteral("Progress"));
    bar_->setTextVisible(false);
    bar_->setGeometry(8, 105, 263, 20);
}

void TformProgress::showProgress(const QString& text, int maximum)
{
    text_->setText(text);
    bar_->setMaximum(maximum);
    bar_->setValue(0);
    if (parentWidget())
        move(parentWidget()->geometry().center() - rect().center());
    show();
}

void TformProgress::closeEvent(QCloseEvent* e)
{
    cancelButton_->click();
    e->accept();
}

void TformProgress::setCancelVisible(bool on) { cancelButton_->setVisible(on); }

} // namespace myrk5

#include "moc_progressform.cpp"
