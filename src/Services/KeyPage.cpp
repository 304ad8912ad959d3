#include "Services/KeyPage.h"

#include "Platform/Defaults.h"

#include <QDesktopServices>

QUrl KeyPage::url() {
    const QString host = Defaults::standard()
                             .setting(QString::fromLatin1(hostKey))
                             .value_or(QString::fromLatin1(defaultHost));
    const QUrl page(QStringLiteral("https://") + host + QStringLiteral("/app/apikey"),
                    QUrl::StrictMode);
    // The host setting may name a host (and port) only, never a path, user or query.
    if (!page.isValid() || page.host().isEmpty() || page.path() != QLatin1String("/app/apikey") ||
        !page.userInfo().isEmpty() || page.hasQuery() || page.hasFragment())
        return {};
    return page;
}

void KeyPage::open() {
    const QUrl page = url();
    if (page.isValid())
        QDesktopServices::openUrl(page);
}
