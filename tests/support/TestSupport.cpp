#include "support/TestSupport.h"

#include "Platform/Defaults.h"

ScopedDataHome::ScopedDataHome()
    : m_previous(qgetenv("XDG_DATA_HOME")), m_hadPrevious(qEnvironmentVariableIsSet("XDG_DATA_HOME")) {
    qputenv("XDG_DATA_HOME", m_dir.path().toUtf8());
    Defaults::resetStandard();
}

ScopedDataHome::~ScopedDataHome() {
    Defaults::resetStandard();
    if (m_hadPrevious)
        qputenv("XDG_DATA_HOME", m_previous);
    else
        qunsetenv("XDG_DATA_HOME");
}

QString fixturePath(const QString& name) {
    return QStringLiteral(ORVNE_FIXTURE_DIR) + QLatin1Char('/') + name;
}
