/*
 * Sends message requests to DialogService. MsgBox maps a MsgBoxKind to a standard box,
 * PlainMessage shows a box captioned with the application's title, and RunHandler runs a handler
 * and passes any exception that escapes it to the error display.
 */
#include "common/Messages.h"

#include "platform/AppError.h"
#include "platform/desktop/DialogService.h"

int MsgBox(QWidget* owner, const QString& text, int kind)
{
    using Standard = DialogService::Standard;
    // Indexed by MsgBoxKind, so the order must follow the enum's values 0 to 4.
    static const Standard standards[] = {Standard::Information, Standard::Warning, Standard::Error, Standard::YesNo,
                                         Standard::YesNoCancel};
    // The range check keeps the array index in bounds.
    if (kind < mbInformation || kind > mbYesNoCancel)
        return 0;
    const int answer = DialogService::instance().standardBox(owner, text, standards[kind]);
    return kind == mbYesNo || kind == mbYesNoCancel ? answer : 0;
}

const char* const ApplicationTitle = "发票认证接口软件";

void PlainMessage(QWidget* owner, const QString& text)
{
    DialogService::instance().messageBox(owner, text, QString::fromUtf8(ApplicationTitle), DialogService::Icon::None,
                                         DialogService::Buttons::Ok);
}

bool RunHandler(QWidget* owner, const std::function<void()>& handler)
{
    try {
        handler();
        return true;
    } catch (const AppError& e) {
        DialogService::instance().showError(owner, e.message());
    } catch (const std::exception& e) {
        DialogService::instance().showError(owner, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        DialogService::instance().showError(owner, QStringLiteral("发生未知错误。"));
    }
    return false;
}
