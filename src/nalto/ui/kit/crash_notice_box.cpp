#include "nalto/ui/kit/crash_notice_box.h"

#include <QMessageBox>
#include <QPushButton>

namespace nalto::ui {

CrashNotice::Answer showCrashNotice(int count)
{
    QMessageBox box;
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(QStringLiteral("Nalto"));
    box.setText(CrashNotice::messageText(count));
    box.setInformativeText(CrashNotice::informativeText());
    QPushButton* send = box.addButton(QStringLiteral("Send"), QMessageBox::AcceptRole);
    QPushButton* always = box.addButton(QStringLiteral("Always Send"), QMessageBox::YesRole);
    box.addButton(QStringLiteral("Don't Send"), QMessageBox::RejectRole);
    box.setDefaultButton(send);
    box.setWindowModality(Qt::ApplicationModal);
    box.show();
    box.raise();
    box.activateWindow();
    box.exec();
    if (box.clickedButton() == send)
        return CrashNotice::Answer::send;
    if (box.clickedButton() == always)
        return CrashNotice::Answer::alwaysSend;
    return CrashNotice::Answer::dontSend;
}

} // namespace nalto::ui
