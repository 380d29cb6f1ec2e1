#include "platform/Shell.h"

#include <QDesktopServices>
#include <QUrl>

namespace platform {

void Shell::open(const QString& address)
{
    if (address.isEmpty())
        return;
    // The result is deliberately ignored: a missing browser or mail program must not
    // disturb the window the link was clicked in.
    (void)QDesktopServices::openUrl(QUrl(address));
}

} // namespace platform
