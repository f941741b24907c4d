#include "progressform.h"

#include <QCloseEvent>

namespace myrk5 {

TformProgress::TformProgress(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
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

    Label1 = new QLabel(this);
    Label1->setObjectName("Label1");
    QFont lf = f;
    lf.setPixelSize(16);
    Label1->setFont(lf);
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setGeometry(8, 8, 263, 60);

    btnCancel = new QPushButton("Cancel", this);
    btnCancel->setObjectName("btnCancel");
    btnCancel->setGeometry(102, 72, 75, 25);
    connect(btnCancel, &QPushButton::clicked, this, &TformProgress::cancelClicked);

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setGeometry(8, 105, 263, 20);
}

void TformProgress::showProgress(const QString& text, int maximum)
{
    Label1->setText(text);
    ProgressBar1->setMaximum(maximum);
    ProgressBar1->setValue(0);
    if (parentWidget())
        move(parentWidget()->geometry().center() - rect().center());
    show();
}

void TformProgress::closeEvent(QCloseEvent* e)
{
    btnCancel->click();
    e->accept();
}

void TformProgress::setCancelVisible(bool on) { btnCancel->setVisible(on); }

}  // namespace myrk5
